#include "control/sample_commands.h"

#include <algorithm>
#include <cctype>

#include "control/control.h"
#include "control/scan_commands.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "store/tree_labels.h"
#include "support/file_utils.h"
#include "support/safe_name.h"
#include "support/string_utils.h"
#include "support/text.h"

namespace qs {

namespace {

namespace fs = std::filesystem;

// One sample file to the service; on failure shows `failureText` with the
// detail and returns false.
bool sendSample(Control& control, const fs::path& file, const std::string& failureText) {
    Session& s = control.session();
    const SessionParams& p = s.params;
    // data goes as it is: the service takes the page's value unencoded here.
    const std::string fields = "data=" + p.FData + "&verify=" + p.FVerify + "&work_no=" + p.FWork_no +
                               "&file_name=" + file.filename().string();
    std::string detail;
    if (!s.client.HttpPostFile(p.FUrl, kSampleUploadPath, fields, file, "file")) {
        const THttpError& e = s.client.HttpError();
        detail = control.L("錯誤代碼:") + std::to_string(e.ErrorCode) + " " + e.ErrorText + ")";
    } else {
        const ScreenedAnswer a = ScreenAnswer(s.client.AnswerLines());
        if (a.status == "1")
            detail = control.L("錯誤原因:") + a.reason;
        else if (a.expired)
            detail = control.L("錯誤原因:") + control.L(kSessionExpiredText);
        else
            return true;
    }
    s.Log(failureText + detail);
    control.op().message(control.L(failureText) + detail);
    return false;
}

// Disables the tool bar and the main panel while it lives.
struct PanelsDisabled {
    explicit PanelsDisabled(ControlView& v) : view(v) { view.toolbarEnabled = view.mainAreaEnabled = false; }
    ~PanelsDisabled() { view.toolbarEnabled = view.mainAreaEnabled = true; }
    ControlView& view;
};

}  // namespace

void SampleScanBtnClick(Control& control) {
    if (!control.RequireLoaded()) return;
    Session& s = control.session();
    if (!s.StoreReady() || !s.tree) return;
    Operator& op = control.op();
    ScanState& state = s.scanState;

    // 1. Nothing of a case is shown while a sample is scanned.
    if (s.scanDisplay) s.scanDisplay->ClearPanes();
    s.tree->CurPageList.clear();
    const fs::path sampleDir = s.folders.Samples;

    struct WaitGuard {
        Control& c;
        ~WaitGuard() { c.WaitPanel(false, false); }
    } wait{control};
    control.SetWaitMessage(control.L("範本掃描中,請稍候"));
    control.WaitPanel(true, true);

    // 2-4. The FormID, and the question when the form already has a sample.
    std::string formId;
    if (!op.input(control.L("範本檔掃瞄輸入畫面"), control.L("請輸入文件編號"), formId)) formId.clear();
    formId = AsciiUppered(formId);
    if (!formId.empty() && Contains(s.tables.SampleFormIDList, formId) &&
        op.confirm(formId + control.L("已有範本,是否取代?")) != ConfirmAnswer::Yes)
        return;
    if (formId.empty()) return;

    // 5. Only a registered form; its FormID names the sample files, so it
    // must be a plain file name as well.
    if (s.tables.FormIndexOf(formId) < 0 || !isSafeNameComponent(formId)) {
        op.message(FormatText(control.L("FormID:%s尚未註冊"), {formId}));
        return;
    }

    // 6. The scan: one page, written as FormID.tif in the sample folder.
    const std::string tifName = formId + ".tif";
    const fs::path tif = sampleDir / tifName;
    {
        PanelsDisabled disabled(control.view());
        ForceFolders(sampleDir);
        state.FScanKind = ScanKind::SampleScan;
        state.FScanPageCount = 0;
        state.FScanPageDir = sampleDir;
        state.FScanPageName = tifName;
        state.FScanCaseID.clear();
        state.FScanDocFolder.clear();
        state.FGuideFormID.clear();
        state.FDividerFormID.clear();
        s.Log("範本掃描 " + formId);
        ScanSession session(MakeScanEnv(control), state);
        if (!control.ScannerIdle()) return;
        std::unique_ptr<Scanner> scanner;
        try {
            scanner = control.MakeScanner();
        } catch (const std::exception& e) {
            s.Log(std::string("scanner source: ") + e.what());
            op.message(control.L("TWAIN 掃瞄驅動尚未安裝") + "\n" + e.what());
            return;
        }
        session.AcquirePages(*scanner);
    }
    std::error_code ec;
    if (state.FScanPageCount == 0 || !fs::is_regular_file(tif, ec)) return;

    // 7. The true-colour JPEG copy.
    control.SetWaitMessage(control.L("範本傳送中,請稍候"));
    control.WaitPanel(true, true);
    const fs::path jpg = sampleDir / (formId + ".jpg");
    try {
        PageImage page = loadImage(tif);
        toTrueColour(page);
        ImageSaveOptions options;
        options.jpegQuality = s.scan.JpegQuality;
        saveImage(jpg, page, options);
    } catch (const std::exception& e) {
        // The TIFF is still sent; the missing copy is logged.
        s.Log(std::string("範本 JPG 轉換失敗 ") + e.what());
        fs::remove(jpg, ec);
    }

    // 8-10. Both files to the service.
    if (!sendSample(control, tif, "傳送範本檔案時,網路發生錯誤!!")) return;
    if (fs::is_regular_file(jpg, ec) && !sendSample(control, jpg, "傳送範本檔案(JPG)時,網路發生錯誤!!"))
        return;
    if (!Contains(s.tables.SampleFormIDList, formId)) s.tables.SampleFormIDList.push_back(formId);
    op.message(control.L("傳送完成"));
}

}  // namespace qs
