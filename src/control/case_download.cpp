/*
 * Fetches a handed-over case from the service and turns what arrived into a case the store can
 * work on. The downloader uses the session's client and parameters for one call and leaves its
 * outcome in the session, from which the start-up takes the case number that the upload refusal
 * compares. Preparation needs a finished download folder and rebuilds the case directory first,
 * because the later steps work on that directory.
 */
#include "control/case_download.h"

#include "control/session.h"
#include "settings/scan_mode.h"
#include "store/case_files.h"
#include "store/requested_docs.h"
#include "store/work_dir.h"
#include "upload/case_package.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

class ServiceCaseDownloader : public CaseDownloader {
  public:
    ServiceCaseDownloader(std::string paramKey, std::string caFile)
        : paramKey_(std::move(paramKey)), caFile_(std::move(caFile)) {}

    bool DownloadCase(Session& s, const CaseDownloadUi& ui, const fs::path& downloadFolder) override {
        CaseDownload download(s.client, s.params, s.transfer, s.FDownloadErrMsg, s.Lookup(), paramKey_, ui,
                              caFile_);
        const bool ok = download.DownloadCase(downloadFolder, s.params.FCaseID);
        // True only when the download returned true although an HTTP failure was recorded: the
        // start-up then goes on and keeps the number in FDownloadFailedCaseID. A false result
        // stops the start-up instead.
        s.FDownloadFailed = ok && download.httpFailed();
        return ok;
    }

  private:
    std::string paramKey_;
    std::string caFile_;
};

}  // namespace

std::unique_ptr<CaseDownloader> MakeServiceCaseDownloader(std::string paramKey, std::string caFile) {
    return std::make_unique<ServiceCaseDownloader>(std::move(paramKey), std::move(caFile));
}

void PrepareDownloadedCase(Session& s, const fs::path& downloadFolder) {
    const SessionParams& p = s.params;
    StoreOps& store = *s.store;
    const bool escan = ModeOf(p) == ScanMode::ESCAN;
    // The case directory from the download (in ESCAN with the existing images).
    UnpackDownloadedCase(store, downloadFolder, store.CaseDir(p.FCaseID));
    if (p.FIs_OldCase == "Y") {
        if (p.FWork_no == "VOD") RenameOldForm(store, p.FCaseID, kOldVodFormID, kNewVodFormID);
        ApplyRequestedCopies(store, p.FCaseID);
    }
    PrepareRequestedDocs(store, p.FCaseID);
    if (escan) s.LastInitFormidList = LoadInitialForms(downloadFolder);
}

bool RefusesFailedDownloadCase(const Session& s, const std::string& caseId, std::string& message) {
    // Without a failed download the stored number is empty, and an empty caseId must not match it.
    if (s.FDownloadFailedCaseID.empty() || caseId != s.FDownloadFailedCaseID) return false;
    message = caseId + s.L(kFailedDownloadCaseMessage);
    return true;
}

}  // namespace qs
