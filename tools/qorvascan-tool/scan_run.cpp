// Scanning commands of the headless runner: newscan and addscan CASEID.
#include <ostream>

#include "control/control.h"
#include "control/headless_runner.h"
#include "control/scan_commands.h"
#include "control/scripted_operator.h"

namespace {

// Drives the scanning buttons of the control from runner arguments. Each command first prepares
// what the button's handler will need, such as a selected case or a queued answer for a dialog,
// then calls the handler, and some read the session afterwards to report the outcome. The
// preparation has to come first, because the handlers take nothing but the control.
bool runNewScan(qs::Control& control, const std::vector<std::string>&, std::ostream& out) {
    if (!control.session().StoreReady()) {
        out << "newscan: the case store is not ready\n";
        return false;
    }
    qs::NewScanBtnClick(control);
    // The scan state is read after the handler, so it shows what this scan left behind; "-" stands
    // for an empty case number.
    const qs::ScanState& state = control.session().scanState;
    out << "newscan: last case " << (state.FScanCaseID.empty() ? "-" : state.FScanCaseID) << "\n";
    return true;
}

// The handler takes no case, so the case has to be selected beforehand; a path that cannot be
// selected ends the command before any scanning.
bool runAddScan(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    std::string error;
    if (!qs::SelectByPath(control, args.at(0), error)) {
        out << "addscan: " << error << "\n";
        return false;
    }
    qs::AddScanBtnClick(control);
    return true;
}

bool runSelectScanner(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    // The answer is queued before the click that opens the chooser. With another kind of operator
    // the cast gives null and the command runs without a prepared answer.
    if (auto* op = dynamic_cast<qs::ScriptedOperator*>(&control.op())) op->answerNextScanner(args.at(0));
    qs::SelectScanBtnClick(control);
    out << "select-scanner: source " << control.session().ScannerSource << "\n";
    // Success is judged by the session's source after the click, so an ID that was not taken over
    // makes the command fail.
    return control.session().ScannerSource == args.at(0);
}

bool runScanSettings(qs::Control& control, const std::vector<std::string>& args, std::ostream&) {
    std::string settings;
    // Joins the arguments with single spaces: "BlankuseCB=1" and "DuplexCB=0" become "BlankuseCB=1
    // DuplexCB=0". Without arguments the text stays empty.
    for (const std::string& arg : args) settings += (settings.empty() ? "" : " ") + arg;
    if (auto* op = dynamic_cast<qs::ScriptedOperator*>(&control.op())) op->answerNextScanSettings(settings);
    qs::OptionBtnClick(control);
    return true;
}

}  // namespace

QS_RUNNER_COMMAND("newscan", "newscan", "runs the new-scan command on the scanner source (--source)", 0,
                  runNewScan);
QS_RUNNER_COMMAND("addscan", "addscan CASEID", "runs the add-scan command on that case node", 1, runAddScan);
QS_RUNNER_COMMAND("select-scanner", "select-scanner ID",
                  "chooses the scanner source ID from those the chooser lists (as the select-scanner button)",
                  1, runSelectScanner);
// The closing lambda accepts "defaults" and words holding "=": "SpinEdit5=3000" passes, "newscan"
// does not.
QS_RUNNER_COMMAND("scan-settings", "scan-settings [FIELD=VALUE...]",
                  "the scan settings dialog: sets its controls (BlankuseCB=1, DuplexCB=0, SpinEdit5=3000, "
                  "ComboBox1Text=300, ScanRotateRG=2, defaults, ...) and presses OK; saved in FBScan.ini",
                  0, runScanSettings, {}, [](const std::string& arg) {
                      return arg == "defaults" || arg.find('=') != std::string::npos;
                  });
