#include "control/upload_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "check/case_check.h"
#include "control/case_download.h"
#include "control/control.h"
#include "control/sent_uploads.h"
#include "service/wob_ftp.h"
#include "settings/scan_mode.h"
#include "store/case_files.h"
#include "store/case_removal.h"
#include "store/tree_labels.h"
#include "store/upload_marker.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/string_utils.h"
#include "upload/case_package.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

constexpr double kMegabyte = 1048576.0;

bool isStatusNumber(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Either login page means the user's web session has ended.
bool hasLoginMarker(const std::vector<std::string>& lines) {
    const std::string all = Join(lines, "\n");
    return Contains(all, kUploadLoginMarker) || Contains(all, kTransferExpiryMarker);
}

// What came back, for a message: the first lines, each cut short.
std::string answerExcerpt(Control& control, const std::vector<std::string>& lines) {
    std::string out;
    int shown = 0;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        if (++shown > 3) {
            out += "\r\n...";
            break;
        }
        out += "\r\n" + (line.size() > 200 ? line.substr(0, 200) + "..." : line);
    }
    return out.empty() ? "\r\n" + control.L("(無回覆內容)") : out;
}

// The upload limit in bytes: FMaxUploadSize megabytes ("10" when it is not
// a whole number).
long long uploadLimit(const SessionParams& p) {
    long long mb = 10;
    const std::string& text = p.FMaxUploadSize;
    if (isStatusNumber(text)) mb = std::stoll(text);
    return mb * 1048576LL;
}

// "hhnnss" of a time of day written with or without separators ("15:30",
// "15:30:00", "1530"); empty when it is not one.
std::string timeOfDay(const std::string& text) {
    std::string digits;
    for (unsigned char c : text) {
        if (std::isdigit(c))
            digits += static_cast<char>(c);
        else if (c != ':' && c != ' ')
            return {};
    }
    if (digits.size() == 3 || digits.size() == 5) digits.insert(0, "0");
    if (digits.size() != 4 && digits.size() != 6) return {};
    digits.resize(6, '0');
    return digits;
}

// The server's time of day now, taken modulo 24 hours.
std::string serverTimeOfDay(const RefTables& tables) {
    std::string now = tables.ServerTimeNow();
    if (now.size() < 6 || !isStatusNumber(now.substr(0, now.size() - 4))) return now;
    const int hours = std::stoi(now.substr(0, now.size() - 4)) % 24;
    return ZeroPad(hours, 2) + now.substr(now.size() - 4);
}

std::string lineOf(const std::vector<std::string>& lines, std::size_t i) {
    return i < lines.size() ? lines[i] : std::string();
}

}  // namespace

// ---- the upload request -------------------------------------------------------

std::string UploadFields::Text() const {
    return "data=" + FormEncode(data) + "&verify=" + verify + "&form_id=" + formId + "&loan_doc=" + loanDoc +
           "&case_no=" + caseNo + "&doc_data=" + FormEncode(docData) + "&doc_data1=" + FormEncode(docData1) +
           "&attach=" + attach + "&case_page=" + casePage + "&file_size=" + fileSize +
           "&must_formid=" + mustFormId + "&last_add_formid=" + lastAddFormId + "&form_code=" + formCode +
           "&ftp_image_path=" + ftpImagePath + "&in_doc1=" + FormEncode(inDoc1) +
           "&in_doc2=" + FormEncode(inDoc2);
}

// ---- QueryCaseIsNew ---------------------------------------------------------------

int QueryCaseIsNew(Control& control, const std::string& caseId) {
    Session& s = control.session();
    SessionParams& p = s.params;
    const std::string fields = "data=" + FormEncode(p.FData) + "&verify=" + p.FVerify + "&case_no=" + caseId +
                               "&work_no=" + p.FWork_no;
    if (!s.client.HttpPostMultipart(p.FUrl + kCaseIsNewPath, fields)) {
        p.FErrMsg = TransportErrorMessage(s.client.HttpError(), s.Lookup());
        return -1;
    }
    const std::vector<std::string>& lines = s.client.AnswerLines();
    if (lineOf(lines, 0) != "0") {
        p.FErrMsg = lineOf(lines, 1) + control.L("。");
        return -1;
    }
    if (lines.size() < 2) {
        p.FErrMsg = "OCX:Index Count error";
        return -1;
    }
    if (lines[1] == "0") return 0;
    if (lines[1] == "1") return 1;
    p.FErrMsg = "OCX:Value error";
    return -1;
}

// ---- SendOldCaseUse -------------------------------------------------------------

bool SendOldCaseUse(Control& control, const fs::path& caseDir) {
    Session& s = control.session();
    const SessionParams& p = s.params;
    if (p.FOldCaseInfo.empty()) return true;
    for (const std::string& record : SplitText("\t", p.FOldCaseInfo)) {
        if (record.empty()) continue;
        const std::vector<std::string> f = SplitText("@#,", record);
        const std::string oldCase = lineOf(f, 0);
        if (!isSafeNameComponent(oldCase)) {
            if (!oldCase.empty()) s.Log("舊件編號不合法,略過:" + oldCase);
            continue;
        }
        const fs::path folder = resolveName(caseDir, oldCase);
        const fs::path ini = resolveName(folder, "UseCase.ini");
        std::error_code ec;
        if (!fs::is_regular_file(resolveName(folder, "UseCase.dat"), ec) || !fs::is_regular_file(ini, ec))
            continue;
        const std::string fields =
            "data=" + FormEncode(lineOf(f, 4)) + "&verify=" + lineOf(f, 5) + "&other_case_no=" + oldCase;
        const std::string head = FormatText(control.L("傳送舊件編號(%s)檔案時,網路發生錯誤!!"), {oldCase});
        if (!s.client.HttpPostFile(p.FUrl, kUseOtherPath, fields, ini, "file")) {
            const THttpError& e = s.client.HttpError();
            control.op().message(head + control.L("錯誤代碼:") + std::to_string(e.ErrorCode) + " " +
                                 e.ErrorText);
            return false;
        }
        const std::vector<std::string>& lines = s.client.AnswerLines();
        if (lineOf(lines, 0) == "1") {
            control.op().message(head + control.L("錯誤原因:") + lineOf(lines, 1));
            return false;
        }
        if (hasLoginMarker(lines)) {
            control.op().message(head + control.L("錯誤原因:") + control.L(kSessionExpiredText));
            return false;
        }
    }
    return true;
}

// ---- SendCase --------------------------------------------------------------------

namespace {

// What a transfer's answer says about the case. Only the service's own "no"
// (a refusal, its login page) or an FTPS failure before the service was told
// settles that nothing was delivered; a transport error of the request, a
// time-out or an answer that is not the service's may come after the service
// stored the case (the upload's record then stays for the next start).
enum class Sent { Delivered, NotDelivered, Unknown };

Sent sendHttps(Control& control, const fs::path& archive, const std::string& caseId,
               const UploadFields& fields) {
    Session& s = control.session();
    control.SetWaitMessage(caseId + control.L("資料上傳中(Http),請稍候"));
    control.WaitPanel(true, true);
    if (!s.client.HttpPostFile(s.params.FUrl, kCaseUploadPath, fields.Text(), archive, "file")) {
        const THttpError& e = s.client.HttpError();
        control.op().message(std::to_string(e.ErrorCode) + " " + e.ErrorText + ".");
        return Sent::Unknown;
    }
    const std::vector<std::string>& lines = s.client.AnswerLines();
    const std::string status = lineOf(lines, 0);
    if (status == "1") {
        control.op().message(lineOf(lines, 1) + control.L("。"));
        return Sent::NotDelivered;
    }
    if (hasLoginMarker(lines)) {
        control.op().message(control.L(kSessionExpiredText));
        return Sent::NotDelivered;
    }
    // Only a status line confirms the delivery: a proxy's page or an empty
    // answer says nothing about the case, which therefore stays.
    if (!isStatusNumber(status)) {
        control.op().message(
            FormatText(control.L("案件(%s)上傳後未收到案件服務的收件回覆,案件保留在本機。回覆內容:"),
                       {caseId}) +
            answerExcerpt(control, lines));
        return Sent::Unknown;
    }
    s.Log("案件上傳(Http)完成,回覆:" + status);
    return Sent::Delivered;
}

Sent sendFtps(Control& control, const fs::path& archive, const std::string& caseId, UploadFields fields) {
    Session& s = control.session();
    WobFtp& ftp = control.Ftp();
    control.SetWaitMessage(caseId + control.L("資料上傳中(Ftp),請稍候"));
    control.WaitPanel(true, true);
    ftp.FtpPrepare(s.transfer);
    struct Disconnect {
        WobFtp& ftp;
        ~Disconnect() { ftp.FtpDisconnect(); }
    } disconnect{ftp};
    if (!ftp.FtpConnect()) {
        control.op().message(FormatText(control.L("無法連上Ftp主機,錯誤原因:%s"), {ftp.FFtpError()}));
        return Sent::NotDelivered;
    }
    if (!ftp.FtpUploadFile(s.transfer.FFtpPath, caseId + ".zip", archive)) {
        control.op().message(
            FormatText(control.L("上傳案件(%s)時,發生錯誤,錯誤原因:%s"), {caseId, ftp.FFtpError()}));
        // The service takes the case only from the notification below.
        return Sent::NotDelivered;
    }
    fields.ftpImagePath = s.transfer.FFtpPath;
    const std::string head = FormatText(control.L("通知案件(%s)Ftp上傳完成時,發生錯誤!!"), {caseId});
    if (!s.client.HttpPostMultipart(s.params.FUrl + kCaseUploadPath, fields.Text())) {
        control.op().message(head + TransportErrorMessage(s.client.HttpError(), s.Lookup()));
        return Sent::Unknown;
    }
    const std::vector<std::string>& lines = s.client.AnswerLines();
    if (hasLoginMarker(lines)) {
        control.op().message(head + control.L("錯誤原因:") + control.L(kSessionExpiredText));
        return Sent::NotDelivered;
    }
    if (lineOf(lines, 0) != "0") {
        control.op().message(head + control.L("錯誤原因:") + lineOf(lines, 1));
        return lineOf(lines, 0) == "1" ? Sent::NotDelivered : Sent::Unknown;
    }
    s.Log("案件上傳(Ftp)完成:" + s.transfer.FFtpPath + "/" + caseId + ".zip");
    return Sent::Delivered;
}

}  // namespace

bool SendCase(Control& control, const fs::path& uploadDir, const std::string& caseId) {
    Session& s = control.session();
    SessionParams& p = s.params;
    Operator& op = control.op();
    StoreOps& store = *s.store;

    // An earlier send of this case whose answer never came: when the service
    // holds it and the case is as it was sent, it is not sent again.
    if (HasUploadMarker(store.CaseDir(caseId))) {
        std::string detail;
        if (AskServiceAboutUpload(control, caseId, detail) == SentUploadOutcome::Delivered) {
            s.Log("案件(" + caseId + ")上次上傳已送達案件服務,不再重送");
            if (ModeOf(p) == ScanMode::ESCAN && !SendOldCaseUse(control, store.CaseDir(caseId))) return false;
            try {
                RemoveDeliveredCase(s.WorkDir(), store.CaseDir(caseId), caseId);
            } catch (const Error& e) {
                s.Log("刪除已上傳案件失敗:" + std::string(e.what()));
            }
            return true;
        }
    }

    // 1. The archive and the request's texts.
    CaseArchive archive;
    try {
        archive = BuildCaseArchive(store, uploadDir, caseId, s.LastInitFormidList);
    } catch (const Error& e) {
        op.message(caseId + control.L("打包案件時發生錯誤:") + e.what());
        return false;
    }

    // 2. The size limit.
    std::error_code ec;
    const auto size = fs::file_size(archive.archive, ec);
    if (ec) {
        op.message(caseId + control.L("打包案件時發生錯誤:") + ec.message());
        return false;
    }
    if (static_cast<long long>(size) > uploadLimit(p)) {
        op.message(SizeLimitMessage(control.L("%s目前上傳檔案大小為%.3fMB，已超過%sMB，無法上傳"), caseId,
                                    static_cast<double>(size) / kMegabyte, p.FMaxUploadSize));
        return false;
    }

    // 3. The channel.
    if (!QueryTransfer(s.client, p, s.transfer, caseId, "upload", s.Lookup(), control.ParamKey())) {
        op.message(control.L("取案件上傳資訊失敗!!") + p.FErrMsg);
        return false;
    }

    UploadFields fields;
    fields.data = p.FData;
    fields.verify = p.FVerify;
    fields.formId = archive.mainFormId;
    fields.loanDoc = archive.creditAnswer.empty() ? p.FLoanDoc_Value : archive.creditAnswer;
    fields.caseNo = caseId;
    fields.docData = archive.docData;
    fields.docData1 = archive.customDocData;
    fields.attach = archive.attachFlag;
    fields.casePage = std::to_string(readList(resolveName(uploadDir, kPageListFile)).size());
    fields.fileSize = "0";
    fields.mustFormId = archive.allForms;
    fields.lastAddFormId = archive.addedForms;
    fields.formCode = archive.scanOrder;
    fields.inDoc1 = archive.reusedDocData;
    fields.inDoc2 = archive.reusedCustomDocData;

    // 4-5. The transfer. The record of the upload goes into the case folder
    // before anything is sent: should the answer never be read, the next
    // start asks the service whether the case arrived.
    const fs::path caseDir = store.CaseDir(caseId);
    if (s.transfer.FTransferMode == 0 || s.transfer.FTransferMode == 1) {
        try {
            WriteUploadMarker(caseDir, uploadDir, archive.archive);
        } catch (const Error& e) {
            op.message(caseId + control.L("打包案件時發生錯誤:") + e.what());
            return false;
        }
    }
    Sent sent = Sent::NotDelivered;
    switch (s.transfer.FTransferMode) {
        case 0:
            sent = sendHttps(control, archive.archive, caseId, fields);
            break;
        case 1:
            sent = sendFtps(control, archive.archive, caseId, fields);
            break;
        default:
            // "nodata" names no channel: nothing was delivered, so the case
            // stays on the workstation.
            op.message(FormatText(control.L("案件(%s)沒有可用的傳送方式(nodata),未上傳,案件保留在本機。"),
                                  {caseId}));
            return false;
    }
    if (sent == Sent::NotDelivered) RemoveUploadMarker(caseDir);
    if (sent != Sent::Delivered) return false;

    // 6. The service has the case: the reused old cases' files, then the
    // local case goes (its upload record with it).
    if (ModeOf(p) == ScanMode::ESCAN && !SendOldCaseUse(control, caseDir)) return false;
    try {
        RemoveDeliveredCase(s.WorkDir(), caseDir, caseId);
    } catch (const Error& e) {
        s.Log("刪除已上傳案件失敗:" + std::string(e.what()));
    }
    return true;
}

// ---- the check engine, as the submission uses it -------------------------------

namespace {

// The check engine of one submission run: log lines go to the session's log,
// trace lines nowhere (the diagnostics pane is the window's).
std::unique_ptr<CaseChecker> makeChecker(Control& control) {
    Session& s = control.session();
    return std::make_unique<CaseChecker>(*s.store, s.folders.OmrSite,
                                         [&s](const std::string& text) { s.Log(text); });
}

// Prepares every page of the upload folder for mark measurement.
void runPageAnchors(CaseChecker& checker, const std::string& caseId, const fs::path& uploadDir) {
    std::error_code ec;
    fs::remove(resolveName(uploadDir, kAnchorErrorFile), ec);
    for (const std::string& page : readList(resolveName(uploadDir, kPageListFile)))
        checker.CheckPageAnchor(caseId, page);
}

}  // namespace

// ---- TransBtnClick ------------------------------------------------------------------

void TransBtnClick(Control& control) {
    if (!control.RequireLoaded()) return;
    Session& s = control.session();
    SessionParams& p = s.params;
    Operator& op = control.op();
    if (!s.tree || !s.store) return;
    DocTree& tree = *s.tree;

    // 2. The view is cleared once the upload goes ahead (below): a refused
    // upload leaves the operator where they were.
    s.Log("按下上傳");

    // 3. The cases as the tree shows them (the nodes go away while cases are sent).
    struct CaseEntry {
        std::string id;
    };
    std::vector<CaseEntry> cases;
    const std::string unnumbered = control.L("未配號");
    const std::string unclassified = control.L("未歸類");
    if (const TreeNode* root = tree.Root()) {
        for (const auto& caseNode : root->Children) {
            if (Contains(caseNode->Label, unnumbered)) {
                op.message(control.L("尚有「無案件編號」之案件，無法上傳"));
                return;
            }
            cases.push_back({caseNode->CaseID});
        }
        for (const auto& caseNode : root->Children)
            for (const auto& docNode : caseNode->Children)
                if (Contains(docNode->Label, unclassified)) {
                    op.message(control.L("尚有未歸類文件,無法上傳"));
                    return;
                }
    }
    if (cases.empty()) {
        op.message(control.L("無影像需傳送"));
        return;
    }
    // The handed-over case whose download failed holds only what was scanned
    // since: sent without its original pages it would replace the case on
    // the server.
    for (const CaseEntry& c : cases) {
        std::string refusal;
        if (RefusesFailedDownloadCase(s, c.id, refusal)) {
            op.message(refusal);
            return;
        }
    }

    // 4. Past the day's receiving time.
    const std::string& caseInTime = s.tables.Params.CASE_IN_TIME;
    if (ModeOf(p) == ScanMode::NSCAN && !caseInTime.empty()) {
        const std::string limit = timeOfDay(caseInTime);
        if (!limit.empty() && serverTimeOfDay(s.tables) >= limit &&
            op.confirm(FormatText(control.L("己超過收件時間(%s),預定作業日為下個營業日,是否繼續上傳??"),
                                  {caseInTime})) != ConfirmAnswer::Yes)
            return;
    }

    if (s.scanDisplay) s.scanDisplay->ClearPanes();
    tree.Panel.CheckReviewVisible = false;
    tree.Current.FCurCasePath.clear();
    tree.Panel.CreditChoiceEnabled = false;
    tree.Panel.CreditChoiceText.clear();

    // 5.
    control.SetWaitMessage(control.L("資料上傳中,請稍候"));
    control.WaitPanel(true, true);
    const ModeRules rules = RulesOf(p);
    const bool asksService = rules.uploadAsksIfNew;
    const bool checks = rules.uploadChecksCase;
    int sent = 0, refused = 0, failed = 0;
    std::string lastSent;
    const std::unique_ptr<CaseChecker> checker = makeChecker(control);
    auto endEarly = [&] {
        control.WaitPanel(false, false);
        tree.BuildTree();
    };
    for (const CaseEntry& c : cases) {
        const std::string& caseId = c.id;
        control.SetWaitMessage(caseId + control.L("資料上傳中,請稍候"));
        control.WaitPanel(true, true);
        // The check state as the case's files hold it (never the icon, which
        // a rebuild of a branch may have redrawn): a failed case waits for
        // its review, a reviewed one goes without a new check.
        const CaseCheckState state = ReadCaseCheckState(s.store->CaseDir(caseId));
        if (checks && state == CaseCheckState::Failed) {
            ++failed;
            continue;
        }
        fs::path uploadDir;
        try {
            WriteInWhList(*s.store, caseId);
            uploadDir = BuildUploadDir(*s.store, caseId);
        } catch (const Error& e) {
            op.message(caseId + control.L("打包案件時發生錯誤:") + e.what());
            return endEarly();
        }
        if (asksService) {
            const int isNew = QueryCaseIsNew(control, caseId);
            if (isNew == -1) {
                control.WaitPanel(false, false);
                op.message(p.FErrMsg + ".");
                return endEarly();
            }
            if (isNew == 1) {
                ++refused;
                continue;
            }
        }
        // A case without pages is never delivered: sent, it would replace
        // the case on the service with an empty one.
        if (readList(resolveName(uploadDir, kPageListFile)).empty()) {
            op.message(caseId + control.L("無影像需傳送"));
            continue;
        }
        runPageAnchors(*checker, caseId, uploadDir);
        if (checks && state != CaseCheckState::DealtWith) {
            control.SetWaitMessage(caseId + control.L("檢核中,請稍候"));
            control.WaitPanel(true, true);
            if (!checker->CheckCase(caseId)) {
                ++failed;
                continue;
            }
        }
        control.SetWaitMessage(caseId + control.L("資料上傳中,請稍候"));
        control.WaitPanel(true, true);
        if (!SendCase(control, uploadDir, caseId)) return endEarly();
        ++sent;
        lastSent = caseId;
    }

    // 6. The summary.
    control.WaitPanel(false, false);
    std::string summary = FormatText(control.L("成功件【%d】件"), {static_cast<long long>(sent)});
    if (refused > 0)
        summary += "\r\n" + FormatText(control.L("無法上傳件【%d】件"), {static_cast<long long>(refused)});
    if (failed > 0) {
        summary +=
            "\r\n" +
            FormatText(control.L("檢核失敗件【%d】件，請先點選「案件編號」，再點選「問號」查看錯誤原因"),
                       {static_cast<long long>(failed)});
        s.Log("檢核失敗原因:" + CollectCheckReasons(*s.store));
    }

    // 7. The final message.
    std::string final;
    if (sent == 1 && ModeOf(p) == ScanMode::DSCAN)
        final = lastSent + control.L("影像上傳完成。此案已進入下一流程");
    else if (sent == 1 && IsSupplementScan(p, control))
        final = lastSent + control.L("影像已補件完成");
    op.message(final.empty() ? control.L("傳送完成") + "\r\n" + summary : final);

    // 8-9.
    tree.BuildTree();
    if (sent == 1 && rules.closesPageAfterUpload) control.RaiseOnClosePage();
}

// ---- the review -----------------------------------------------------------------------

bool SendReviewedCase(Control& control, const std::string& caseId) {
    Session& s = control.session();
    const SessionParams& p = s.params;
    Operator& op = control.op();
    control.SetWaitMessage(caseId + control.L("資料上傳中,請稍候"));
    control.WaitPanel(true, true);
    const fs::path uploadDir = resolveName(s.store->CaseDir(caseId), kUploadFolder);
    if (readList(resolveName(uploadDir, kPageListFile)).empty()) {
        control.WaitPanel(false, false);
        op.message(caseId + control.L("無影像需傳送"));
        return false;
    }
    if (!SendCase(control, uploadDir, caseId)) {
        control.WaitPanel(false, false);
        return false;
    }
    s.tree->Panel.CheckReviewVisible = false;
    s.tree->BuildTree();
    const ScanMode mode = ModeOf(p);
    if (mode == ScanMode::NSCAN || mode == ScanMode::DSCAN)
        op.message(caseId + control.L("影像上傳完成。此案已進入下一流程。"));
    else if (mode == ScanMode::ESCAN)
        op.message(caseId + control.L("影像已補件完成。"));
    control.WaitPanel(false, false);
    return true;
}

void CaseHelpBtnClick(Control& control, const CheckReviewDialog& runDialog) {
    Session& s = control.session();
    if (!s.tree || !s.store || s.tree->Current.FCurCaseID.empty()) return;
    const std::string caseId = s.tree->Current.FCurCaseID;
    // The review exists only for a case whose check failed (or was dealt with).
    if (ReadCaseCheckState(s.store->CaseDir(caseId)) == CaseCheckState::NotChecked) {
        s.tree->Panel.CheckReviewVisible = false;
        return;
    }
    control.SetWaitMessage(control.L("處理檢核失敗中,請稍候"));
    control.WaitPanel(true, true);
    s.Log("處理檢核失敗中開始");
    ReviewOutcome outcome = ReviewOutcome::Leave;
    {
        CheckReviewModel model(resolveName(s.store->CaseDir(caseId), kUploadFolder));
        model.Select(model.Rows().empty() ? -1 : 0);
        control.WaitPanel(false, false);
        outcome = runDialog ? runDialog(model) : ReviewOutcome::Leave;
    }
    if (outcome == ReviewOutcome::SendNow) {
        s.Log("立即送件");
        SendReviewedCase(control, caseId);
    } else if (TreeNode* caseNode = s.tree->FindCaseNode(caseId)) {
        s.tree->BuildCaseNodes(caseNode, caseId);
        control.TreeView1Click(caseNode);
    }
    control.WaitPanel(false, false);
}

std::string SizeLimitMessage(const std::string& pattern, const std::string& caseId, double megabytes,
                             const std::string& limit) {
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.3f", megabytes);
    std::string out = pattern;
    auto put = [&out](const std::string& what, const std::string& with) {
        const auto at = out.find(what);
        if (at != std::string::npos) out.replace(at, what.size(), with);
    };
    // In order: the case number, the size, the limit.
    const auto first = out.find("%s");
    if (first != std::string::npos) out.replace(first, 2, caseId);
    put("%.3f", mb);
    put("%s", limit);
    return out;
}

}  // namespace qs
