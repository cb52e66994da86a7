#include "store/work_dir.h"

#include <set>
#include <system_error>
#include <vector>

#include "support/error.h"
#include "support/file_utils.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/string_utils.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Appends the non-empty parts to `relative`, each checked as one component.
void addLevel(fs::path& relative, std::string_view part, std::string_view what) {
    if (part.empty()) return;
    requireSafeNameComponent(part, what);
    relative /= std::string(part);
}

// The machine's own folders: a case store or settings archive there would
// overwrite or mix with system files. /var/tmp is the one place below /var
// meant for anybody's files.
constexpr const char* kSystemFolders[] = {"/bin",    "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64",
                                          "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr",   "/var"};
constexpr const char* kSystemFolderExceptions[] = {"/var/tmp"};

bool isWithinFolder(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

bool isSystemPlace(const fs::path& path) {
    if (path.relative_path().empty()) return true;  // "/" itself
    for (const char* allowed : kSystemFolderExceptions)
        if (isWithinFolder(path, allowed)) return false;
    for (const char* system : kSystemFolders)
        if (isWithinFolder(path, system)) return true;
    return false;
}

[[noreturn]] void refuseLocalPath(std::string_view localPath) {
    throw UnsafeNameError(std::string(kLocalPathRefusedText) + std::string(localPath));
}

// An absolute POSIX LOCAL_PATH: no ".." anywhere, and neither it nor the
// folder a symbolic link on its way leads to may be a system folder.
fs::path checkedAbsoluteLocalPath(std::string_view localPath) {
    const fs::path path{std::string(localPath)};
    for (const auto& part : path)
        if (part == "..") refuseLocalPath(localPath);
    const fs::path normal = path.lexically_normal();
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(normal, ec);
    if (isSystemPlace(normal) || (!ec && isSystemPlace(real))) refuseLocalPath(localPath);
    return path;
}

}  // namespace

fs::path MapLocalPath(std::string_view localPath, const fs::path& appDataDir) {
    bool windows = localPath.find('\\') != std::string_view::npos ||
                   (localPath.size() >= 2 && localPath[1] == ':' && isDriveLetter(localPath[0]));
    if (!windows && !localPath.empty() && localPath.front() == '/')
        return checkedAbsoluteLocalPath(localPath);

    fs::path mapped = appDataDir;
    size_t start = 0;
    bool first = true;
    while (start <= localPath.size()) {
        size_t end = localPath.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = localPath.size();
        std::string_view part = localPath.substr(start, end - start);
        start = end + 1;
        if (first && part.size() >= 2 && part[1] == ':' && isDriveLetter(part[0])) {
            mapped /= std::string(part.substr(0, 1));  // "D:" → folder "D"; "D:Scan" → "D/Scan"
            part.remove_prefix(2);
        }
        first = false;
        if (part.empty() || part == ".") continue;
        requireSafeNameComponent(part, "LOCAL_PATH folder");
        mapped /= std::string(part);
    }
    return mapped;
}

StoreFolders DeriveStoreFolders(std::string_view localPath, const SessionParams& params) {
    // Every name is checked before anything is looked up on disk.
    fs::path work, unit, mode;
    addLevel(work, params.FWork_no, "work type");
    addLevel(unit, params.FUserUnit, "user unit");
    addLevel(mode, params.FMode, "mode");

    StoreFolders f;
    f.LocalPath = MapLocalPath(localPath, fs::path(params.FAppDataDir));
    f.OmrSite = resolvePath(f.LocalPath, "OMRSITE");
    f.KeyinSite = resolvePath(f.LocalPath, "Site");
    f.Samples = resolvePath(f.LocalPath, fs::path("Sample") / work);
    f.UnitFolder = resolvePath(f.LocalPath, fs::path("Scantemp") / work / unit);
    f.WorkDir = resolvePath(f.UnitFolder, mode);
    return f;
}

void MakeStoreFolders(StoreFolders& f) {
    // ForceFolders answers with the folder as it exists, which may differ in
    // letter case from the derived one. The store holds the customers'
    // papers: every level made here, and the control's own folders, are for
    // the operator's account alone (a shared LOCAL_PATH keeps its own mode).
    for (fs::path* dir : {&f.OmrSite, &f.KeyinSite, &f.Samples, &f.UnitFolder, &f.WorkDir}) {
        *dir = ForceFolders(*dir, FolderAccess::OwnerOnly);
        KeepOwnerOnly(*dir);
    }
    RemoveEmptySubfolders(f.WorkDir);
}

fs::path CaseDirOf(const fs::path& workDir, std::string_view caseId) {
    return FileInFolder(workDir, caseId, "case number");
}

fs::path DocFolderDirOf(const fs::path& caseDir, std::string_view docFolder) {
    return FileInFolder(caseDir, docFolder, "document folder");
}

fs::path FileInFolder(const fs::path& folder, std::string_view fileName, std::string_view what) {
    requireSafeNameComponent(fileName, what);
    return resolveName(folder, std::string(fileName));
}

std::optional<std::string> NewUnnumberedCaseID(const fs::path& workDir, const MessageLookup& lookupMessage) {
    const std::string word = lookupMessage ? lookupMessage("未配號") : std::string("未配號");

    // One listing of the folder instead of up to 9999 look-ups.
    std::set<std::string> taken;
    std::error_code ec;
    for (fs::directory_iterator it(workDir, ec), end; !ec && it != end; it.increment(ec))
        taken.insert(AsciiLowered(it->path().filename().string()));

    for (int n = 1; n <= 9999; ++n) {
        std::string caseId = word + ZeroPad(n, 4);
        if (taken.count(AsciiLowered(caseId))) continue;
        requireSafeNameComponent(caseId, "case number");
        return caseId;
    }
    return std::nullopt;
}

}  // namespace qs
