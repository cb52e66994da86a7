// The control's close event and its FTPS client.
#include "control/control.h"

namespace qs {

bool Control::RaiseOnClosePage() {
    if (!options_.onClosePage) return false;
    session_.Log("OnClosePage");
    options_.onClosePage();
    return true;
}

WobFtp& Control::Ftp() {
    if (!ftp_) {
        ftp_ = std::make_unique<WobFtp>(session_.Lookup());
        ftp_->setCaFile(options_.transport.caFile);
        // The same overall deadline and cancel as the service's exchanges.
        ftp_->setDeadline(session_.client.Settings().transferDeadlineSeconds);
        ftp_->setCancel([this] { return session_.client.Abandoned() || op_.cancelRequested(); });
    }
    return *ftp_;
}

}  // namespace qs
