/*
 * Orders two UTF-8 texts through a shared ICU collator and reduces the answer to -1, 0 or 1. A
 * collator that cannot be opened, or a comparison that fails, leads to byte order instead, so
 * callers get an answer and no error.
 */
#include "store/locale_compare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <memory>

namespace qs {

namespace {

// One collator per strength, made on first use. Collator::compare is const
// and safe to share; the store runs on one thread anyway.
const icu::Collator* collator(LetterCase letterCase) {
    // Both collators are built on the first call, whichever one is asked for. A failed creation
    // leaves a null entry that is not retried, so that strength uses byte order until the program
    // ends.
    static const std::unique_ptr<icu::Collator> made[2] = {
        [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("zh", "TW"), status));
            if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
            c->setStrength(icu::Collator::TERTIARY);  // letter case decides the last level
            return c;
        }(),
        [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("zh", "TW"), status));
            if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
            c->setStrength(icu::Collator::SECONDARY);  // letter case ignored
            return c;
        }(),
    };
    return made[letterCase == LetterCase::Sensitive ? 0 : 1].get();
}

int byteCompare(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int LocaleCompare(std::string_view a, std::string_view b, LetterCase letterCase) {
    const icu::Collator* c = collator(letterCase);
    if (!c) return byteCompare(a, b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return byteCompare(a, b);
    // Different texts can still tie at tertiary strength. Bytes then decide, so zero means
    // identical and a sort does not depend on input order.
    if (r == UCOL_EQUAL && letterCase == LetterCase::Sensitive) return byteCompare(a, b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace qs
