// The case check and the packaging as the control runs them: on the
// session's store, with the check's log lines going to the session log and
// its trace lines to the hidden diagnostics text (Session::Display1).
//
// The submission of a case runs, in this order:
//   CheckCaseForUpload(control, caseId)   In_Wh.dat, a fresh upload folder,
//                                         the anchors of every page, CheckCase
//   (a failing case goes to the review of Checkerr.ini)
//   ArchiveCase(control, caseId)          the lists and Img.zip of that folder,
//                                         with the summary texts and form lists
#pragma once

#include <string>

#include "check/case_check.h"
#include "upload/case_package.h"

namespace qs {

class Control;
class Session;
struct TreeNode;

// A checker working on the session's store, log and diagnostics text, and
// on the session's list of resized existing images.
CaseChecker MakeCaseChecker(Session& session);

// Rewrites In_Wh.dat, rebuilds the upload folder, brings every page to its
// form's size (CheckPageAnchor) and runs CheckCase. True when the case
// passes. The store must be ready and the reference tables loaded.
bool CheckCaseForUpload(Control& control, const std::string& caseId);

// BuildCaseArchive on the case's current upload folder, with the forms the
// case had when it was downloaded.
CaseArchive ArchiveCase(Control& control, const std::string& caseId);

// The whole packaging without the check: In_Wh.dat, upload folder, archive.
CaseArchive PackCase(Control& control, const std::string& caseId);

// "案件檢核": checks the selected case now, as the upload would (upload
// folder, anchors, CheckCase). A pass gives the case node the passed icon; a
// failure the failed icon and the review button ("?"), so the operator can
// see why. Tells the operator the outcome, or that no case is selected.
// Returns whether the case passed.
bool CheckCaseBtnClick(Control& control);

// The scan memo box of the selected case: the memo phrases of the work type
// and the case's memo; saving writes ScanMemo.dat and resets the check
// result. Tells the operator when no case is selected.
void ScanMemoClick(Control& control);

}  // namespace qs
