// Checks on names from outside before they become path components. Both "/"
// and "\\" count as separators: names may come from Windows-made lists and
// archives, where "\\" separates folders.
#include "support/safe_name.h"

#include <cstdio>
#include <string>

#include "support/error.h"

namespace qs {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool hasDrivePrefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool hasDotDotPart(std::string_view name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// The reason `name` is not one safe component, or empty when it is. Control
// characters are refused too: a line break in a name would split the line
// of the list file that records it.
std::string componentProblem(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (name == ".") return "it is \".\"";
    if (hasDotDotPart(name)) return "it contains \"..\"";
    for (char c : name) {
        if (c == '/') return "it contains \"/\"";
        if (c == '\\') return "it contains \"\\\"";
        if (c == '\0') return "it contains a NUL character";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "it contains a control character";
    }
    if (hasDrivePrefix(name)) return "it starts with a drive \"" + std::string(name.substr(0, 2)) + "\"";
    return {};
}

// The name as shown in a message: control characters as \xNN.
std::string shown(std::string_view name) {
    std::string out;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

[[noreturn]] void refuse(std::string_view name, std::string_view what, const std::string& reason) {
    throw UnsafeNameError(std::string(what) + " \"" + shown(name) + "\" is not a valid name: " + reason);
}

}  // namespace

bool isSafeNameComponent(std::string_view name) {
    return componentProblem(name).empty();
}

void requireSafeNameComponent(std::string_view name, std::string_view what) {
    std::string problem = componentProblem(name);
    if (!problem.empty()) refuse(name, what, problem);
}

void requireSafeRelativePath(std::string_view path, std::string_view what) {
    if (path.empty()) refuse(path, what, "it is empty");
    if (isSeparator(path[0])) refuse(path, what, "it is an absolute path");
    if (hasDrivePrefix(path))
        refuse(path, what, "it starts with a drive \"" + std::string(path.substr(0, 2)) + "\"");
    // Empty parts ("a//b", a folder entry's trailing "/") name nothing and are harmless.
    size_t start = 0;
    while (start < path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            std::string problem = componentProblem(part);
            if (!problem.empty()) refuse(path, what, problem);
        }
        start = end + 1;
    }
}

}  // namespace qs
