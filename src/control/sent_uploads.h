// Uploads whose answer never arrived (store/upload_marker.h): at start-up
// the control asks the case service, through the case route it downloads
// cases from (QORVAC04/case), whether it holds each such case, and settles
// it:
//   - the service's case holds every page of the recorded upload: the upload
//     was delivered, and the case is removed as a delivered case is removed;
//   - the service has no such case ("NO_FILE"): nothing was delivered; the
//     record goes and the case stays;
//   - the service holds the case but not these pages, the case changed since
//     the upload, or the record cannot be read: the control cannot tell (or
//     must not remove the case); the record goes, the case stays;
//   - the service could not be asked (a transport failure, a refusal, an
//     ended session): the record stays for the next start, the case stays.
// The last two are told to the operator in one message; every outcome is
// logged.
#pragma once

#include <string>

namespace qs {

class Control;

enum class SentUploadOutcome {
    Delivered,     // the service holds the upload
    NotDelivered,  // the service has no such case
    Undecided,     // the service's answer does not tell
    Unreachable,   // the service could not be asked
};

// Asks the service about the recorded upload of `caseId`. `detail` receives
// the reason of an Undecided or Unreachable outcome.
SentUploadOutcome AskServiceAboutUpload(Control& control, const std::string& caseId, std::string& detail);

// The start-up's pass over every case folder holding a record. Returns the
// number of cases that were found delivered and removed.
int ResolveSentUploads(Control& control);

}  // namespace qs
