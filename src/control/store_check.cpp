// The start-up's check of the case store and the operator's repair offer.
#include "control/control.h"
#include "store/store_doctor.h"
#include "store/tree_labels.h"

namespace qs {

namespace {

constexpr const char* kRepairQuestion = "案件暫存區檢查發現%d項異常(詳見記錄檔),是否立即修復?";

}  // namespace

// Examines the store, offers the repair once and returns the number of findings still open. An
// empty work folder or a failed examination also returns 0, so 0 does not prove a sound store.
int Control::CheckStoreAtStartup() {
    const std::filesystem::path workDir = session_.WorkDir();
    if (workDir.empty()) return 0;
    StoreDoctorReport report;
    try {
        report = ExamineStore(workDir);
    } catch (const std::exception& e) {
        session_.Log(std::string("案件暫存區檢查失敗:") + e.what());
        return 0;
    }
    // Records of unanswered uploads were settled with the service just
    // before (ResolveSentUploads), which told the operator about the rest.
    auto dropUploadRecords = [](StoreDoctorReport& r) {
        std::erase_if(r.findings,
                      [](const StoreFinding& f) { return f.issue == StoreIssue::UploadUnanswered; });
    };
    // Must precede Clean(): a store whose only findings are unanswered uploads then raises no
    // question.
    dropUploadRecords(report);
    if (report.Clean()) return 0;
    session_.Log("案件暫存區檢查:" + std::to_string(report.findings.size()) + "項異常,其中" +
                 std::to_string(report.Damage()) + "項損壞");
    for (const StoreFinding& f : report.findings) session_.Log("案件暫存區檢查:" + f.Line());

    const std::string question =
        FormatText(L(kRepairQuestion), {static_cast<long long>(report.findings.size())});
    if (op_.confirm(question) != ConfirmAnswer::Yes) {
        session_.Log("案件暫存區未修復");
        return static_cast<int>(report.findings.size());
    }
    try {
        report = RepairStore(workDir);
    } catch (const std::exception& e) {
        session_.Log(std::string("案件暫存區修復失敗:") + e.what());
        // When RepairStore throws, report is not assigned and still holds the examination's
        // findings, so all of them count as open.
        return static_cast<int>(report.findings.size());
    }
    // The repair returns a new report, so the upload records have to be dropped again.
    dropUploadRecords(report);
    int left = 0;
    for (const StoreFinding& f : report.findings) {
        session_.Log("案件暫存區修復:" + f.Line());
        // Five findings of which four were repaired return 1.
        if (!f.repaired) ++left;
    }
    return left;
}

}  // namespace qs
