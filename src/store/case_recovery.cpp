#include "store/case_recovery.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <system_error>

#include "store/case_files.h"
#include "store/store_ops.h"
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

}  // namespace

fs::path RecoveryFolder(const StoreOps& store) {
    const std::string& appData = store.Params().FAppDataDir;
    if (!appData.empty()) return fs::path(appData) / kRecoveryFolder;
    return store.WorkDir().parent_path() / kRecoveryFolder;
}

fs::path MoveCaseToRecovery(StoreOps& store, const std::string& caseId) {
    requireSafeNameComponent(caseId, "case number");
    const fs::path source = store.CaseDir(caseId);
    const fs::path folder = ForceFolders(RecoveryFolder(store));
    const std::string base = stamp() + "_" + caseId;
    fs::path target = folder / base;
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec); ++n) target = folder / (base + "_" + std::to_string(n));
    fs::rename(source, target, ec);
    if (ec) {
        // Another file system: copy whole, then delete the original.
        std::error_code copyError;
        fs::copy(source, target, fs::copy_options::recursive, copyError);
        if (copyError) {
            DeleteTree(target);
            throw Error("case \"" + caseId + "\" cannot be moved to \"" + target.string() +
                        "\": " + copyError.message());
        }
        DeleteTree(source);
    }
    store.EditCaseList('D', kByName, caseId);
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

}  // namespace qs
