// Names that come from outside (a case number read from a page, a barcode or
// the user; a document folder or page name from a server list; an archive
// entry) are checked before they become one component of a path.
#pragma once

#include <string>
#include <string_view>

namespace qs {

// True when `name` is usable as one path component: not empty, not "." or
// "..", no "/" or "\\", no NUL, no drive prefix such as "C:".
bool isSafeNameComponent(std::string_view name);

// Throws UnsafeNameError "<what> \"<name>\" is not a valid name: ..." when
// the name is not safe; `what` says what the name is ("case number", ...).
void requireSafeNameComponent(std::string_view name, std::string_view what);

// An archive entry or other relative path: every component safe, not
// absolute. Throws UnsafeNameError.
void requireSafeRelativePath(std::string_view path, std::string_view what);

}  // namespace qs
