// Scanning commands of the headless runner: newscan and addscan CASEID.
#include <ostream>

#include "control/control.h"
#include "control/headless_runner.h"
#include "control/scan_commands.h"

namespace {

bool runNewScan(qs::Control& control, const std::vector<std::string>&, std::ostream& out) {
    if (!control.session().StoreReady()) {
        out << "newscan: the case store is not ready\n";
        return false;
    }
    qs::NewScanBtnClick(control);
    const qs::ScanState& state = control.session().scanState;
    out << "newscan: last case " << (state.FScanCaseID.empty() ? "-" : state.FScanCaseID) << "\n";
    return true;
}

bool runAddScan(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    std::string error;
    if (!qs::SelectByPath(control, args.at(0), error)) {
        out << "addscan: " << error << "\n";
        return false;
    }
    qs::AddScanBtnClick(control);
    return true;
}

}  // namespace

QS_RUNNER_COMMAND("newscan", "newscan", "runs the new-scan command on the scanner source (--source)", 0,
                  runNewScan);
QS_RUNNER_COMMAND("addscan", "addscan CASEID", "runs the add-scan command on that case node", 1, runAddScan);
