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
    }
    return *ftp_;
}

}  // namespace qs
