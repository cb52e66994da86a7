// The submission commands of the control: the upload button, the transfer
// of one case (HTTPS through the case service or FTPS to the file server it
// names), the may-it-be-sent question, the files of reused old cases, and
// the review of a failed check with its "send now".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "check/check_review.h"

namespace qs {

class Control;

// Service paths below FUrl.
inline constexpr const char* kCaseIsNewPath = "service/qorvac/QORVAC05/isnew";
inline constexpr const char* kCaseUploadPath = "service/qorvac/QORVAC02/caseupload";
inline constexpr const char* kUseOtherPath = "service/qorvac/QORVAC02/useOther";
// The case service's own login page: its script in an upload answer means
// the user's web session has ended.
inline constexpr const char* kUploadLoginMarker = "scripts/QORVA00/login.js";

// TransBtnClick: sends every case of the tree, one after the other, then
// shows the summary; raises OnClosePage in modes ESCAN and DSCAN after one
// case was sent.
void TransBtnClick(Control& control);

// Packs the case of `uploadDir` and transfers it; after the service has
// confirmed the delivery the case is removed from the workstation. False
// (after one message to the operator) when anything failed; the local case
// is then unchanged. The upload's record (store/upload_marker.h) is written
// before the transfer; a case that still has one from an earlier send whose
// answer never came is first asked about (AskServiceAboutUpload): when the
// service holds it and the case is unchanged, it is removed as delivered
// without being sent again.
bool SendCase(Control& control, const std::filesystem::path& uploadDir, const std::string& caseId);

// May the case be sent: 0 yes, 1 refused by the service, -1 error (the
// detail in FErrMsg).
int QueryCaseIsNew(Control& control, const std::string& caseId);

// Sends the UseCase.ini of every reused old case of FOldCaseInfo that the
// case folder holds. False (after a message) at the first failure.
bool SendOldCaseUse(Control& control, const std::filesystem::path& caseDir);

// The size message: pattern "%s…%.3f…%s" with the case number, the size in
// megabytes (three decimals) and the limit.
std::string SizeLimitMessage(const std::string& pattern, const std::string& caseId, double megabytes,
                             const std::string& limit);

// The fields of the upload request, in the order the service expects them,
// joined as "name=value&..." (the encoded ones form-encoded).
struct UploadFields {
    std::string data, verify, formId, loanDoc, caseNo, docData, docData1, attach, casePage, fileSize,
        mustFormId, lastAddFormId, formCode, ftpImagePath, inDoc1, inDoc2;
    std::string Text() const;
};

// How the review window ended.
enum class ReviewOutcome { Leave, SendNow };
// Shows the review for the model; returns how the operator left it.
using CheckReviewDialog = std::function<ReviewOutcome(CheckReviewModel& model)>;

// CaseHelpBtnClick: the review of the selected case; on "立即傳送" the case
// is sent without a new check.
void CaseHelpBtnClick(Control& control, const CheckReviewDialog& runDialog);

// The review's "send now" for a case: SendCase on its upload folder and the
// messages and tree rebuild that follow. True when the case was sent.
bool SendReviewedCase(Control& control, const std::string& caseId);

}  // namespace qs
