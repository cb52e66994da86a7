// The cases the service has received, as the download routes hand them out.
//
// Data folder layout (written by the upload route):
//   received/<CASEID>/upload-NNN/case.zip   each uploaded archive (NNN = 001, 002, ...)
//   received/<CASEID>/refused.txt           the service refused the case: line 1 the reason
//   archives/<CASEID>.zip                   a prepared archive, served as it is when the case
//                                           was never received (routes_case.cpp)
//
// The archive of a delivered case joins all its uploads: the pages of the
// first upload, then, for each later upload, the pages that the earlier ones
// do not already hold (the same bytes; a later upload of a supplement
// carries the whole case again, so only the added pages count). The pages
// are renumbered 001, 002, ... in that order and listed as an uploaded case
// lists them (Context.dat, Context_DocNo.dat, DocDir.dat, FormCode_Name.dat);
// the document list is the union of the uploads' CaseDocNo.dat (copies from
// the latest upload that lists a folder); CustomDocNo.ini, UseCase.ini,
// In_Wh.dat and CaseIndex.dat come from the latest upload that has them;
// DocNo_Name.dat lines are joined by DocNo. List files are copied as bytes,
// in whatever code page the control wrote them.
//
// Without attachments the archive holds these files flat. When the case has
// attachments (AttContext.dat), it holds two archives instead: "img.zip" with
// the pages and lists (AttContext.dat included) and "att.zip" with the
// attached files.
#pragma once

#include <filesystem>
#include <string>

#include "service_app.h"

namespace qs::casesvc {

enum class DeliveredCase { Built, Unknown, Refused };

// Writes the archive of `caseNo` to `archive`. Unknown: nothing received (or
// an unsafe case number); Refused: `reason` holds refused.txt's first line.
DeliveredCase BuildDeliveredCaseArchive(const ServiceContext& ctx, const std::string& caseNo,
                                        const std::filesystem::path& archive, std::string& reason);

// For an FTPS download: writes the archive of `caseNo` to [ftps] root (the
// local folder the FTPS server serves as "/") + `folder` + "/<caseNo>.zip".
// A case never received takes its prepared archive (archives/<caseNo>.zip).
// False when root is not set, a name is unsafe or there is no archive.
bool PlaceCaseForFtps(const ServiceContext& ctx, const std::string& caseNo, const std::string& folder);

// A scratch folder below the system's temporary folder, removed with the object.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace qs::casesvc
