// The recovery folder from the control: its entries listed, one restored
// into the session's store.
#include <exception>

#include "control/control.h"
#include "store/case_recovery.h"
#include "store/recovery_folder.h"
#include "store/tree_labels.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// Listing and restoring both find the folder through this helper, so a number shown and the entry
// picked come from the same place.
fs::path recoveryFolderOf(const Session& s) {
    return RecoveryFolderOf(s.params.FAppDataDir, s.WorkDir());
}

}  // namespace

std::vector<std::string> Control::RecoveryListLines() const {
    // Numbers start at 1 in the order ListRecoveryEntries gives; RecoveryRestoreClick turns a
    // number back into an index, so sorting or skipping entries here would restore the wrong case.
    std::vector<std::string> lines;
    int n = 0;
    for (const RecoveryEntry& e : ListRecoveryEntries(recoveryFolderOf(session_)))
        lines.push_back(std::to_string(++n) + ". " + RecoveryTimeText(e.info.made) + "  " + e.info.mode +
                        "  " + e.info.caseId + "  " + std::to_string(e.info.pages) + L("頁") + "  " +
                        e.info.reason + "  (" + e.id + ")");
    return lines;
}

void Control::RecoveryRestoreClick() {
    if (!RequireLoaded() || !session_.store || !session_.tree) return;
    const std::vector<RecoveryEntry> entries = ListRecoveryEntries(recoveryFolderOf(session_));
    if (entries.empty()) {
        op_.message(L("復原資料夾內沒有案件"));
        return;
    }
    std::string prompt;
    for (const std::string& line : RecoveryListLines()) prompt += line + "\n";
    prompt += L("請輸入要還原至本機暫存區的項目編號:");
    std::string answer;
    if (!op_.input(L("復原資料夾"), prompt, answer)) return;
    // stoi throws on text without a leading number and on overflow. Both end as 0, which the range
    // check below rejects, while "2." still reads as 2.
    int pick = 0;
    try {
        pick = std::stoi(answer);
    } catch (const std::exception&) {
        pick = 0;
    }
    if (pick < 1 || pick > static_cast<int>(entries.size())) {
        op_.message(L("項目編號錯誤:") + answer);
        return;
    }
    // The list counts from 1 and the vector from 0: answer "3" takes entries[2].
    const RecoveryEntry& e = entries[static_cast<std::size_t>(pick - 1)];
    try {
        RestoreRecoveryEntry(recoveryFolderOf(session_), e.id, session_.WorkDir());
    } catch (const std::exception& ex) {
        op_.message(FormatText(L("案件%s無法還原:"), {e.info.caseId}) + ex.what());
        return;
    }
    session_.Log("復原資料夾 " + e.id + " 已還原為案件 " + e.info.caseId);
    // The tree is rebuilt before the search, since the restored case may have had no node until
    // now. If none is found, the selection step is skipped.
    session_.tree->BuildTree();
    if (TreeNode* node = session_.tree->FindCaseNode(e.info.caseId)) TreeView1Click(node);
    op_.message(FormatText(L("案件%s已還原至本機暫存區"), {e.info.caseId}));
}

}  // namespace qs
