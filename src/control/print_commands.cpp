#include "control/print_commands.h"

#include "auxiliary/print_pages.h"
#include "auxiliary/print_selection.h"
#include "control/control.h"
#include "upload/case_package.h"

namespace qs {

namespace {

// The copy picture, drawn by the host once per session.
const PageImage& copyStamp(Session& s) {
    if (s.copyStamp.empty() && s.printHost.makeCopyStamp) s.copyStamp = s.printHost.makeCopyStamp();
    return s.copyStamp;
}

}  // namespace

bool SendPrintLog(Control& control, const std::string& caseId) {
    Session& s = control.session();
    SessionParams& p = s.params;
    // Every value is form-encoded, so a verify token or case number holding
    // "+", "&" or "=" reaches the service as it is.
    const std::string body =
        "data=" + FormEncode(p.FData) + "&verify=" + FormEncode(p.FVerify) + "&case_no=" + FormEncode(caseId);
    bool ok = false;
    if (!s.client.HttpPostForm(p.FUrl + kPrintLogPath, body))
        p.FErrMsg = TransportErrorMessage(s.client.HttpError(), s.Lookup());
    else
        ok = CheckAnswer(AnswerRule::NotStatusOne, s.client.AnswerLines(), p.FErrMsg, s.Lookup());
    if (!ok) s.Log("列印紀錄傳送失敗 " + p.FErrMsg);
    return ok;
}

void PrtLbClick(Control& control) {
    if (!control.RequireLoaded()) return;
    Session& s = control.session();
    if (!s.StoreReady() || !s.tree || s.tree->Current.FCurCaseID.empty()) return;
    const std::string caseId = s.tree->Current.FCurCaseID;
    Operator& op = control.op();

    struct WaitGuard {
        Control& c;
        ~WaitGuard() { c.WaitPanel(false, false); }
    } wait{control};
    control.SetWaitMessage(control.L("列印中,請稍候"));
    control.WaitPanel(true, true);

    const std::filesystem::path uploadDir = BuildUploadDir(*s.store, caseId);

    TPrintFormModel model;
    const StoreOps& store = *s.store;
    const RefTables& tables = s.tables;
    model.Load(
        uploadDir, [&store](const std::string& docNo) { return store.IsSessionDoc(docNo); },
        [&tables](const std::string& formId) { return IsPrintableForm(tables, formId); });
    if (!s.printHost.selectPages || !s.printHost.selectPages(model)) return;

    const std::vector<std::string> names = model.CheckedNames();
    if (names.empty()) {
        op.message(control.L("尚未選擇欲列印文件"));
        return;
    }

    std::unique_ptr<PrintDevice> device;
    if (s.printHost.choosePrinter) device = s.printHost.choosePrinter();
    if (device) {
        try {
            const PrintOutcome done =
                PrintPages(names, uploadDir, copyStamp(s), control.L(kPrintJobTitle), *device);
            s.Log("列印 " + std::to_string(done.pages) + " 頁, " + std::to_string(done.jobs) + " 個列印工作");
        } catch (const std::exception& e) {
            s.Log(std::string("列印失敗 ") + e.what());
            op.message(control.L("列印失敗") + "\n" + e.what());
        }
    } else {
        s.Log("列印對話框已取消");
    }
    // The service counts the opened print window, so the log goes out even
    // when the printer dialog was cancelled; its failure is only logged.
    SendPrintLog(control, caseId);
}

}  // namespace qs
