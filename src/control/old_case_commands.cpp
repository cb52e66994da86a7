/*
 * Brings documents of an earlier case into the current one. The click handler builds a model from
 * the session and hands it to the window; the model fetches old cases through a callback to
 * DownloadOldCase, which unpacks them into the directory it is given. Once the window closes with
 * OK, the chosen documents are copied into the case, and its branch of the tree is rebuilt. Until
 * that copy, the handler itself changes nothing in the current case.
 */
#include "control/old_case_commands.h"

#include <fstream>

#include "auxiliary/old_case_reuse.h"
#include "check/check_state.h"
#include "control/control.h"
#include "service/zip_archive.h"
#include "store/tree_labels.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// Looks for the login scripts in the first 8192 bytes only. The buffer is cut to the bytes really
// read, so a short file is searched over its own content, and one that can't be opened gives an
// empty text and false.
bool holdsLoginMarker(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(8192, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.find(kLoginScriptCW00) != std::string::npos ||
           head.find(kLoginScriptQORVA00) != std::string::npos;
}

}  // namespace

bool DownloadOldCase(Control& control, const fs::path& target, const OldCaseRecord& record,
                     std::string& error) {
    Session& s = control.session();
    const SessionParams& p = s.params;
    // Cleared first because a true result has two meanings: with an empty error the case was
    // extracted, with a text the service had no images.
    error.clear();
    // The case number becomes the name of the archive inside the target directory, so it has to be
    // a plain name component before any path is built or request sent.
    if (!isSafeNameComponent(record.caseNo)) {
        error = control.L("錯誤原因:") + "\"" + record.caseNo + "\" is not a case number";
        return false;
    }
    const std::string zipName = record.caseNo + ".zip";
    const fs::path zip = target / zipName;
    // Each value is form-encoded so that "&" or "=" inside it can't start another parameter. The
    // file parameter is sent empty.
    const std::string query = "data=" + FormEncode(record.data) + "&verify=" + FormEncode(record.verify) +
                              "&case_no=" + FormEncode(record.caseNo) + "&file=";
    std::string shortAnswer;
    if (!s.client.HttpGetFile(p.FUrl, kOldCaseDownloadPath, query, zip, shortAnswer,
                              s.client.Settings().caseArchiveBytes)) {
        const THttpError& e = s.client.HttpError();
        error = control.L("錯誤代碼:") + std::to_string(e.ErrorCode) + " " + e.ErrorText;
        return false;
    }
    const ScreenedAnswer answer = ScreenAnswer(s.client.AnswerLines());
    std::error_code ec;
    if (shortAnswer == "1") {
        error = control.L("錯誤原因:") + answer.reason;
        return false;
    }
    // An expired session can answer with a login page that is saved under the archive's name.
    // Catching it here gives the operator the session message instead of an extraction error, and
    // removing the file keeps the page from being taken for an archive later.
    if (answer.expired || (fs::is_regular_file(zip, ec) && holdsLoginMarker(zip))) {
        fs::remove(zip, ec);
        error = control.L("錯誤原因:") + control.L(kSessionExpiredText);
        return false;
    }
    if (!fs::is_regular_file(zip, ec)) {
        error = control.L("找不到影像");
        return true;
    }
    try {
        const ZipLimits& limits = s.client.Settings().archive;
        // The order matters: img.zip comes out of the first archive and is looked for only
        // afterwards. Its absence is not an error. An exception from either extraction is logged
        // and turned into a false result.
        ExtractZip(zip, target, ZipLayout::KeepPaths, limits);
        const fs::path img = resolveName(target, "img.zip");
        if (fs::is_regular_file(img, ec)) ExtractZip(img, target, ZipLayout::Flat, limits);
    } catch (const std::exception& e) {
        s.Log(std::string("舊件影像解壓縮失敗 ") + record.caseNo + " " + e.what());
        error = control.L("錯誤原因:") + e.what();
        return false;
    }
    return true;
}

void UseOldCaseLbClick(Control& control, const OldCaseWindow& window) {
    if (!control.RequireLoaded()) return;
    Session& s = control.session();
    if (!s.StoreReady() || !s.tree || s.tree->Current.FCurCaseID.empty()) return;
    DocTree& tree = *s.tree;
    const std::string caseId = tree.Current.FCurCaseID;
    const fs::path caseDir = s.store->CaseDir(caseId);

    TOldCaseInfoModel::Inputs inputs{caseDir, caseId, s.params.FOldCaseInfo, s.tables.IN_WH_DocNoList,
                                     s.params.FIs_In_Wh};
    // Both callbacks capture references to the control or session, which is sound because the
    // model is local and ends with this function.
    TOldCaseInfoModel model(
        std::move(inputs), control.op(),
        [&control](const fs::path& target, const OldCaseRecord& record, std::string& error) {
            return DownloadOldCase(control, target, record, error);
        },
        [&s](const std::string& text) { return s.L(text); });
    if (!window || !window(model)) return;
    const OldCaseRecord* record = model.LoadedRecord();
    // Closing with OK is not enough: without a loaded record or a chosen document the case stays
    // as it was.
    if (!record || model.Chosen().empty()) return;

    // The model must still be alive here, since the source directory, the record and the choice
    // are all read from it.
    const ReuseOutcome done = ReuseOldCaseDocs(*s.store, caseId, model.OldCaseDir(), *record, model.Chosen());
    s.Log("舊件引用 " + record->caseNo + ": " + std::to_string(done.folders.size()) + " 份文件, " +
          std::to_string(done.pages) + " 頁");

    // The case's branch, its label and the counts of the status bar.
    if (TreeNode* caseNode = tree.FindCaseNode(caseId)) {
        // The nodes are rebuilt before the labels are renewed, so the label is set on the finished
        // branch. The check result is reset because it was reached without the reused documents.
        // The click comes last and so shows the updated state.
        tree.BuildCaseNodes(caseNode, caseId);
        tree.RefreshRootLabel();
        tree.RelabelCase(caseNode, caseId);
        ResetCheckResult(caseDir, caseNode);
        control.TreeView1Click(caseNode);
    }
}

}  // namespace qs
