#include "control/session.h"

#include "store/case_removal.h"
#include "support/error.h"

namespace qs {

Session::Session(TransportSettings transport) : client(params, std::move(transport)) {}

void Session::Log(const std::string& text) const {
    try {
        log.WriteLog(LogLine(CurrentCaseID()) + text);
    } catch (const Error&) {
        // A full disk or a locked log file must not end the command.
    }
}

void Session::OpenStore() {
    tree.reset();
    // Cases whose removal an earlier process did not finish go now.
    CleanRemovedCases(folders.WorkDir);
    store = std::make_unique<StoreOps>(folders.WorkDir, params, tables, Lookup());
    store->SetLog([this](const std::string& text) { Log(text); });
    tree = std::make_unique<DocTree>(*store);
}

}  // namespace qs
