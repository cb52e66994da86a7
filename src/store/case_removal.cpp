/*
 * Takes a case folder out of the working directory by renaming it first and deleting it
 * afterwards, so that an interrupted removal can be told from a live case by its folder name.
 * RemoveDeliveredCase does the rename, drops the case's list line and deletes the tree.
 * CleanRemovedCases looks for folders that still carry the prefix and finishes those last two
 * steps for them.
 */
#include "store/case_removal.h"

#include <algorithm>
#include <vector>

#include "store/case_files.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/name_resolver.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// The list is written back only when a line matched.
void dropListLine(const fs::path& workDir, const std::string& caseId) {
    std::vector<std::string> list = ReadCaseList(workDir);
    const auto end = std::remove_if(list.begin(), list.end(),
                                    [&](const std::string& id) { return sameNameIgnoringCase(id, caseId); });
    if (end == list.end()) return;
    list.erase(end, list.end());
    WriteCaseList(workDir, list);
}

}  // namespace

void RemoveDeliveredCase(const fs::path& workDir, const fs::path& caseDir, const std::string& caseId) {
    const fs::path removed = workDir / (std::string(kRemovedCasePrefix) + caseId);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(removed, ec))) DeleteTree(removed);  // an older leftover
    // Comes before the list is touched: when the rename fails, the case keeps both its folder and
    // its line.
    fs::rename(caseDir, removed, ec);
    if (ec) throw Error("cannot remove the case folder " + caseDir.string() + ": " + ec.message());
    dropListLine(workDir, caseId);
    DeleteTree(removed);
}

int CleanRemovedCases(const fs::path& workDir) {
    int cleaned = 0;
    std::error_code ec;
    // Collected first and deleted in a second loop, so the directory does not change while it is
    // being iterated.
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(workDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kRemovedCasePrefix, 0) == 0 && it->is_directory(ec) && !it->is_symlink(ec))
            leftovers.push_back(it->path());
    }
    for (const fs::path& dir : leftovers) {
        const std::string caseId = dir.filename().string().substr(std::char_traits<char>::length(kRemovedCasePrefix));
        try {
            // The list line goes only when no folder of that case came back
            // (a case of the same number scanned again after the crash).
            if (!caseId.empty() && !fs::exists(resolveName(workDir, caseId), ec)) dropListLine(workDir, caseId);
        } catch (const Error&) {
            continue;  // an unreadable list: leave everything for a later start
        }
        DeleteTree(dir);
        ++cleaned;
    }
    return cleaned;
}

}  // namespace qs
