#include "control/case_download.h"

#include "control/session.h"

namespace qs {
namespace {

class UnavailableCaseDownloader : public CaseDownloader {
  public:
    bool DownloadCase(Session& session, Operator&, const std::filesystem::path&) override {
        session.FDownloadErrMsg = session.L(kCaseDownloadUnavailable);
        return false;
    }
};

}  // namespace

std::unique_ptr<CaseDownloader> MakeUnavailableCaseDownloader() {
    return std::make_unique<UnavailableCaseDownloader>();
}

}  // namespace qs
