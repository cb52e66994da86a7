// Locale-aware text comparison for what the operator sees sorted: the form
// nodes of the document tree and the FormIDs of a folder being regrouped.
//
// The workstations the store was made for sort these with the system's
// locale comparison for Traditional Chinese (Taiwan): Han characters by
// stroke count, Latin letters alphabetically with lower case before upper
// case at the last level, digits before letters. The same order is taken
// from ICU's collator for "zh_TW" (stroke collation, the Taiwan default):
// it is deterministic, independent of the locales installed on the machine
// (Debian installs no zh_TW locale for strcoll by default), and ranks
// characters the same way. When ICU cannot open the collator the comparison
// falls back to plain byte order of the UTF-8 texts.
#pragma once

#include <string_view>

namespace qs {

enum class LetterCase { Sensitive, Ignore };

// Negative, zero or positive as `a` sorts before, with or after `b`.
// Sensitive: texts differing only in letter case are ordered (lower case
// first) and equal only when identical. Ignore: they compare equal.
int LocaleCompare(std::string_view a, std::string_view b, LetterCase letterCase = LetterCase::Sensitive);

}  // namespace qs
