// The download of the case the page handed over (modes ESCAN and DSCAN):
// its images into the case's download folder, the case rebuilt from them and
// the documents the page asked for prepared. The start-up calls it through
// this interface; the back end that talks to the case service plugs in here.
#pragma once

#include <filesystem>
#include <memory>

namespace qs {

class Session;
class Operator;

class CaseDownloader {
  public:
    virtual ~CaseDownloader() = default;
    // Downloads and prepares session.params.FCaseID into `downloadFolder`.
    // False with session.FDownloadErrMsg set when the case cannot be loaded.
    virtual bool DownloadCase(Session& session, Operator& op,
                              const std::filesystem::path& downloadFolder) = 0;
};

// Used while no download back end is installed: every download fails with
// a message saying that case download is not available in this build.
std::unique_ptr<CaseDownloader> MakeUnavailableCaseDownloader();

// The message of that failure, before the interface-text lookup.
inline constexpr const char* kCaseDownloadUnavailable = "錯誤原因:此版本未提供案件下載功能";

}  // namespace qs
