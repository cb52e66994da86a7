#include "store/case_recovery.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <system_error>

#include "store/case_files.h"
#include "store/recovery_folder.h"
#include "store/store_ops.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

std::string stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &tm);
    return text;
}

bool isListFile(const fs::path& file) {
    const std::string ext = AsciiLowered(file.extension().string());
    return ext == ".dat" || ext == ".ini" || isAtomicTempName(file.filename().string());
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::string x, y;
    return readFileBytes(a, x) && readFileBytes(b, y) && x == y;
}

}  // namespace

fs::path RecoveryFolderOf(const std::string& appDataDir, const fs::path& workDir) {
    if (!appDataDir.empty()) return fs::path(appDataDir) / kRecoveryFolder;
    return workDir.parent_path() / kRecoveryFolder;
}

fs::path RecoveryFolder(const StoreOps& store) {
    return RecoveryFolderOf(store.Params().FAppDataDir, store.WorkDir());
}

int UndeliveredPageCount(const fs::path& caseDir) {
    std::error_code ec;
    // The downloaded images, by size: only a file of the same size can be one.
    std::multimap<std::uintmax_t, fs::path> downloaded;
    const fs::path download = caseDir / kDownloadFolder;
    // (Attachments may come in a sub-folder of it.)
    for (auto it = fs::recursive_directory_iterator(download, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || isListFile(it->path())) continue;
        downloaded.emplace(it->file_size(ec), it->path());
    }
    int pages = 0;
    ec.clear();
    for (auto it = fs::recursive_directory_iterator(caseDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = AsciiLowered(it->path().filename().string());
        if (it.depth() == 0 && it->is_directory(ec) &&
            (name == AsciiLowered(kDownloadFolder) || name == AsciiLowered(kUploadFolder))) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec) || isListFile(it->path())) continue;
        const auto [first, last] = downloaded.equal_range(it->file_size(ec));
        bool asDownloaded = false;
        for (auto d = first; d != last && !asDownloaded; ++d) asDownloaded = sameBytes(d->second, it->path());
        if (!asDownloaded) ++pages;
    }
    // A folder that cannot be read is kept rather than judged empty.
    if (ec && pages == 0) return 1;
    return pages;
}

fs::path MoveCaseToRecovery(StoreOps& store, const std::string& caseId, const std::string& reason) {
    requireSafeNameComponent(caseId, "case number");
    const fs::path source = store.CaseDir(caseId);
    RecoveryInfo info;
    info.made = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    info.mode = store.Params().FMode;
    info.caseId = caseId;
    info.pages = UndeliveredPageCount(source);
    info.reason = reason;
    info.from = store.WorkDir().string();
    const fs::path folder = ForceFolders(RecoveryFolder(store));
    const std::string base = stamp() + "_" + caseId;
    fs::path target = folder / base;
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec); ++n) target = folder / (base + "_" + std::to_string(n));
    // The list line goes first: a kill after it leaves a whole case folder
    // that no list names (which the doctor lists again, and which the
    // start-ups that empty the store keep), never a line without its folder.
    const std::vector<std::string> listed = ReadCaseList(store.WorkDir());
    store.EditCaseList('D', kByName, caseId);
    auto failed = [&](const std::string& why) {
        WriteCaseList(store.WorkDir(), listed);
        throw Error("case \"" + caseId + "\" cannot be moved to \"" + target.string() + "\": " + why);
    };
    fs::rename(source, target, ec);
    if (ec) {
        // Another file system: copy whole, then delete the original.
        std::error_code copyError;
        fs::copy(source, target, fs::copy_options::recursive, copyError);
        if (copyError) {
            DeleteTree(target);
            failed(copyError.message());
        }
        DeleteTree(source);
    }
    try {
        WriteRecoveryInfo(target, info);
    } catch (const Error& e) {
        // The pages are safe; the entry is listed from its folder name.
        store.Log(e.what());
    }
    store.Log("案件 " + caseId + " 已移至 " + target.string());
    return target;
}

fs::path ReplaceLocalCase(StoreOps& store, const std::string& caseId) {
    requireSafeNameComponent(caseId, "case number");
    const fs::path dir = store.CaseDir(caseId);
    // A case of the store is listed or holds a page (any file but the
    // store's lists); a folder only registered for a case about to begin
    // holds neither.
    const std::vector<std::string> listed = ReadCaseList(store.WorkDir());
    bool isCase = std::find(listed.begin(), listed.end(), caseId) != listed.end();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !isCase && !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec)) continue;
        const std::string ext = AsciiLowered(it->path().extension().string());
        if (ext != ".dat" && ext != ".ini") isCase = true;
    }
    if (isCase || ec) return MoveCaseToRecovery(store, caseId);
    DeleteTree(dir);
    store.EditCaseList('D', kByName, caseId);
    return {};
}

std::vector<std::string> CasesWithUndeliveredPages(const fs::path& workDir) {
    std::vector<std::string> cases;
    std::error_code ec;
    if (!fs::exists(workDir, ec)) return {};
    for (auto it = fs::directory_iterator(workDir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code entryError;
        // Hidden folders are removals under way (a delivered case, a deleted
        // document): nothing in them is kept.
        if (!it->is_directory(entryError) || name.empty() || name[0] == '.') continue;
        if (!isSafeNameComponent(name)) continue;
        if (UndeliveredPageCount(it->path()) > 0) cases.push_back(name);
    }
    if (ec) throw Error("\"" + workDir.string() + "\" cannot be read: " + ec.message());
    std::sort(cases.begin(), cases.end());
    return cases;
}

std::vector<fs::path> SaveUndeliveredCases(StoreOps& store, const std::string& reason) {
    std::vector<fs::path> moved;
    for (const std::string& caseId : CasesWithUndeliveredPages(store.WorkDir()))
        moved.push_back(MoveCaseToRecovery(store, caseId, reason));
    return moved;
}

}  // namespace qs
