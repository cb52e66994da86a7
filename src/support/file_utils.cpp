/*
 * Makes, tightens and deletes folder trees and passes whole text files through the code page
 * layer. Deletion runs in a fixed order: the path is screened, its type is read without following
 * links, the tree is emptied from the bottom up, and a last look at the disk gives the result.
 * Creation walks the path from the top, resolving each name against the folder reached so far. The
 * text functions rest on the list file helpers, and nothing is kept between calls.
 */
#include "support/file_utils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "support/atomic_file.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/name_resolver.h"

namespace fs = std::filesystem;

namespace qs {
namespace {

// The link itself is looked at, not its target, so a link to a folder is never entered as a
// folder. A missing path gives not_found, while a failed query gives another type and so doesn't
// pass for "gone".
fs::file_type typeOf(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type();
}

// An unset or empty HOME falls back to the user database. The result is an empty path when neither
// names a folder, which callers have to expect.
fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// `p` without trailing separators and "." parts, made absolute, for comparing
// folders; symbolic links in it are resolved when possible.
fs::path comparable(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) c = fs::absolute(p, ec).lexically_normal();
    // "/home/u/" has an empty last part and becomes "/home/u", so both spellings compare equal.
    // "/" has no relative part and stays as it is.
    if (c.has_relative_path() && c.filename().empty()) c = c.parent_path();
    return c;
}

bool isDangerous(const fs::path& path) {
    const std::string text = path.string();
    if (text.size() < 4) return true;
    // The parts are checked as given, because comparable() would resolve "." and ".." away.
    for (const auto& part : path) {
        if (part == "." || part == "..") return true;
    }
    // The home folder and every folder above it.
    fs::path home = homeFolder();
    if (!home.empty()) {
        fs::path target = comparable(path);
        fs::path h = comparable(home);
        // With the home folder "/home/u" the loop compares "/home/u", "/home" and "/" in turn. The
        // parent of "/" is "/" itself, so without the break it would never end.
        for (; !h.empty(); h = h.parent_path()) {
            if (h == target) return true;
            if (h == h.parent_path()) break;
        }
    }
    return false;
}

void makeWritable(const fs::path& p) {
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
}

// Deletes the contents of a real folder (not a link), then the folder.
void deleteFolder(const fs::path& dir) {
    makeWritable(dir);  // entries of a read-only folder cannot be removed
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        if (typeOf(entry) == fs::file_type::directory) {
            deleteFolder(entry);
        } else {
            std::error_code ignored;
            fs::remove(entry, ignored);  // a symbolic link goes, its target stays
        }
    }
    std::error_code ignored;
    fs::remove(dir, ignored);
}

// A folder that can't be opened counts as not empty, so it is left alone.
bool folderIsEmpty(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    return !ec && it == fs::directory_iterator();
}

}  // namespace

void KeepOwnerOnly(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    // The mask only takes bits away: 0755 becomes 0700 and 0550 becomes 0500. A folder without
    // group or other access isn't touched.
    if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), st.st_mode & 0700);
}

fs::path ForceFolders(const fs::path& path, FolderAccess access) {
    fs::path current;
    for (const auto& part : path) {
        const std::string name = part.string();
        if (current.empty() && path.has_root_directory() && name == path.root_directory().string()) {
            current = part;
            continue;
        }
        if (name.empty()) continue;  // trailing separator
        if (name == "." || name == "..") {
            current /= part;
            continue;
        }
        // Resolving level by level lets an existing "Data" serve for a wanted "data" before the
        // next level is looked up inside it.
        fs::path next = resolveName(current, name);
        std::error_code ec;
        if (fs::is_directory(next, ec)) {
            current = next;
            continue;
        }
        // The second is_directory accepts a folder that something else made since the check above.
        if (!fs::create_directory(next, ec) && !fs::is_directory(next)) {
            std::string reason = ec ? ec.message() : "a file of that name exists";
            throw Error("cannot create the folder \"" + next.string() + "\": " + reason);
        }
        // create_directory leaves the mode to the umask, so the owner-only mode is set afterwards.
        if (access == FolderAccess::OwnerOnly && !ec) ::chmod(next.c_str(), 0700);
        current = next;
    }
    return current;
}

bool DeleteTree(const fs::path& path) {
    if (path.empty() || isDangerous(path)) return false;
    fs::file_type type = typeOf(path);
    if (type == fs::file_type::not_found) return true;
    if (type == fs::file_type::symlink) {
        // A link to a folder: remove the link, leave what it points to.
        std::error_code ignored;
        fs::remove(path, ignored);
    } else if (type == fs::file_type::directory) {
        deleteFolder(path);
    } else {
        return false;  // not a folder
    }
    // Errors on single entries were ignored on the way, so only this check tells whether the
    // folder went.
    return typeOf(path) == fs::file_type::not_found;
}

bool HasSubfolders(const fs::path& path) {
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (typeOf(it->path()) == fs::file_type::directory) return true;
    }
    return false;
}

void RemoveEmptySubfolders(const fs::path& path) {
    std::error_code ec;
    // Collected first and removed after the loop, so that the folder doesn't change while it is
    // being listed.
    std::vector<fs::path> empty;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (typeOf(it->path()) == fs::file_type::directory && folderIsEmpty(it->path())) {
            empty.push_back(it->path());
        }
    }
    for (const auto& dir : empty) {
        std::error_code ignored;
        fs::remove(dir, ignored);  // only removes a folder that is still empty
    }
}

fs::path LocalAppDataFolder() {
    fs::path base;
    // A relative value is ignored, as the XDG rules ask.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        base = homeFolder() / ".local" / "share";
    }
    // Appending an empty part adds the closing "/": "/x" becomes "/x/".
    if (!base.filename().empty()) base /= "";
    return base;
}

fs::path AppDataDir() {
    return LocalAppDataFolder() / "ZEL" / "VT_QORVA" / "";
}

void SaveText(const std::string& text, const fs::path& file, FileEncoding encoding,
              const std::string& codePage) {
    // Splitting and joining again evens out the line ends: "a\nb" is stored as "a\r\nb\r\n".
    writeList(file, splitLines(text), encoding, codePage);
}

void AppendLine(const std::string& line, const fs::path& file, FileEncoding encoding,
                const std::string& codePage) {
    if (file.empty()) return;
    // The whole list is read and replaced for one added line, so the cost grows with the file.
    std::vector<std::string> lines = readList(file, codePage);
    lines.push_back(line);
    writeList(file, lines, encoding, codePage);
}

std::string LoadText(const fs::path& file, const std::string& codePage) {
    fs::path path = resolveName(file.parent_path(), file.filename().string());
    std::string bytes;
    if (!readFileBytes(path, bytes)) return {};
    try {
        return decodeFileText(bytes, codePage);
    } catch (const EncodingError& e) {
        throw EncodingError("cannot read \"" + path.string() + "\": " + e.what());
    }
}

}  // namespace qs
