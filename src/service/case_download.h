// The download of an existing case (modes ESCAN and DSCAN): the transfer
// information decides the channel, then the case's archive arrives in the
// case's download folder and is unpacked there.
//
//   HTTPS  QORVAC04/case into <folder>/<case>.zip, which stays; its stored
//          folders are kept; an "img.zip" inside is unpacked flat into the
//          folder, an "att.zip" flat into <folder>/AttFile.
//   FTPS   <case>.zip from the file server's folder FFtpPath, unpacked flat
//          (stored folders dropped, inner archives left packed), then removed.
//
// Every archive is checked before anything of it is written: an entry that
// would leave its folder (absolute, "..", a drive, a link) refuses the whole
// archive. Such a refusal and a damaged archive are not download failures:
// they throw (qs::UnsafeNameError, qs::Error) so that the start-up stops
// instead of going on with a half-unpacked case.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/service_client.h"
#include "service/transfer_info.h"
#include "service/wob_ftp.h"
#include "settings/session_params.h"
#include "support/param_cipher.h"

namespace qs {

// Service path of the case archive below FUrl.
inline constexpr const char* kCaseArchivePath = "service/qorvac/QORVAC04/case";
// Names inside the download folder.
inline constexpr const char* kDownloadImgZip = "img.zip";
inline constexpr const char* kDownloadAttZip = "att.zip";
inline constexpr const char* kDownloadAttFolder = "AttFile";
inline constexpr const char* kFormCodeNameFile = "FormCode_Name.dat";

// How the download talks to the person: the wait panel with a text, hiding
// it, and a message box. Unset members do nothing.
struct CaseDownloadUi {
    std::function<void(const std::string& waitText)> showWait;
    std::function<void()> hideWait;
    std::function<void(const std::string& text)> message;
};

class CaseDownload {
  public:
    // `downloadErrMsg` is the session's FDownloadErrMsg. `caFile` is the
    // trusted CA file for the file server (empty: the system store).
    CaseDownload(ServiceClient& client, SessionParams& params, TransferInfo& transfer,
                 std::string& downloadErrMsg, TextLookup lookup = {}, std::string paramKey = kDefaultParamKey,
                 CaseDownloadUi ui = {}, std::filesystem::path caFile = {});
    ~CaseDownload();

    // The whole download. False, with FDownloadErrMsg set, when the transfer
    // information, the FTPS connection or the FTPS download fails. A failed
    // HTTPS download is shown to the operator at once and counts as done
    // (true): the case stays empty and httpFailed() tells so.
    bool DownloadCase(const std::filesystem::path& downloadFolder, const std::string& caseNo);

    // QORVAC04/case. False with FErrMsg set:
    //   "錯誤代碼:" + code + " " + text       the request failed
    //   "錯誤原因:" + reason + "。"           the service answered "1"
    //   "錯誤原因:" + session-expiry text      the login page came back
    // A short refusal ("NO_FILE", ...) delivers no archive: true, with FErrMsg
    // "找不到影像" (a case without images).
    bool DownloadCaseHttp(const std::filesystem::path& downloadFolder, const std::string& caseNo);

    // The last DownloadCase went over HTTPS and failed.
    bool httpFailed() const { return httpFailed_; }
    // The FTPS helper of the download (its trace for the trace pane).
    WobFtp& ftp() { return *ftp_; }

  private:
    std::string L(const std::string& text) const { return lookup_ ? lookup_(text) : text; }
    void showWait(const std::string& text) const {
        if (ui_.showWait) ui_.showWait(text);
    }
    void hideWait() const {
        if (ui_.hideWait) ui_.hideWait();
    }

    ServiceClient& client_;
    SessionParams& params_;
    TransferInfo& transfer_;
    std::string& downloadErrMsg_;
    TextLookup lookup_;
    std::string paramKey_;
    CaseDownloadUi ui_;
    std::unique_ptr<WobFtp> ftp_;
    bool httpFailed_ = false;
};

// Unpacks the archives of an HTTPS delivery that HttpGetFile left in the
// folder: the case archive with its stored folders, then "img.zip" flat into
// the folder and "att.zip" flat into "AttFile". Throws on a hostile or
// damaged archive.
void UnpackCaseArchive(const std::filesystem::path& downloadFolder, const std::filesystem::path& archive,
                       const ZipLimits& limits = {});

// The forms of the case as downloaded: for each line of the folder's
// "FormCode_Name.dat" (UTF-8) that does not start with "_", the text before
// its first "_" (empty when the line has none). A missing file gives nothing.
std::vector<std::string> LoadInitialForms(const std::filesystem::path& downloadFolder);

}  // namespace qs
