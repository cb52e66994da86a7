// The case the page handed over, in the modes that work on an existing case
// (ESCAN, DSCAN): the start-up downloads it into the case's download folder
// through a CaseDownloader, then prepares it (PrepareDownloadedCase): the case
// directory rebuilt from the download, an old VOD case's form renamed, the
// copies and documents the page asked for, and in ESCAN the forms the case
// already had.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "service/case_download.h"
#include "service/service_client.h"

namespace qs {

class Session;

class CaseDownloader {
  public:
    virtual ~CaseDownloader() = default;
    // Downloads session.params.FCaseID into `downloadFolder`. False with
    // session.FDownloadErrMsg set when the case cannot be loaded. Throws on
    // an archive that is hostile or damaged.
    virtual bool DownloadCase(Session& session, const CaseDownloadUi& ui,
                              const std::filesystem::path& downloadFolder) = 0;
};

// The download from the case service (HTTPS through QORVAC04/case, or FTPS
// as the transfer information says). `caFile` is trusted for the FTPS file
// server too (empty: the system store).
std::unique_ptr<CaseDownloader> MakeServiceCaseDownloader(std::string paramKey, std::string caFile = {});

// The preparation after a successful download, in this order: the case
// directory rebuilt from the download folder (in ESCAN the digests of the
// downloaded pages become the existing images); for an old case
// (FIs_OldCase "Y") the VOD form renamed and the requested copies applied;
// the requested documents; in ESCAN the initial forms (LastInitFormidList).
void PrepareDownloadedCase(Session& session, const std::filesystem::path& downloadFolder);

// The upload command asks this before sending a case: true, with `message`
// set, when the case is the handed-over case whose download failed over
// HTTPS. For the rest of the session the case is refused, whatever was
// scanned into it since: sent without its original images and without their
// digests it would replace the complete case on the server with the
// supplement alone.
bool RefusesFailedDownloadCase(const Session& session, const std::string& caseId, std::string& message);

// The refusal's text, before the interface-text lookup (after the case number).
inline constexpr const char* kFailedDownloadCaseMessage =
    "案件原有影像下載失敗,上傳將缺少原有影像,本次作業不可上傳此案件,請重新進入後再作業";

}  // namespace qs
