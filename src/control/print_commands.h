// The print command (PrtLb): the print selection window over the case's
// rebuilt upload directory, the printer dialog, the stamped pages two to a
// job, and the print log request.
#pragma once

#include <string>

namespace qs {

class Control;

inline constexpr const char* kPrintLogPath = "service/qorvac/QORVAC06/printlog";

// PrtLbClick on the current case (FCurCaseID).
void PrtLbClick(Control& control);

// Tells the case service that the case was printed. False with FErrMsg set
// when the request failed; the failure is written to the log, never shown.
bool SendPrintLog(Control& control, const std::string& caseId);

}  // namespace qs
