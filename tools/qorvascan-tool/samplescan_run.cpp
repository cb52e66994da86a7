// The template sample scan in the headless runner: samplescan FORMID runs
// the sample command with FORMID as the answer of its input box.
#include <ostream>

#include "control/control.h"
#include "control/headless_runner.h"
#include "control/sample_commands.h"
#include "control/scripted_operator.h"

namespace {

bool runSampleScan(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    auto* scripted = dynamic_cast<qs::ScriptedOperator*>(&control.op());
    if (!scripted) {
        out << "samplescan: needs the runner's scripted operator\n";
        return false;
    }
    scripted->setNextInput(args.at(0));
    qs::SampleScanBtnClick(control);
    const auto& st = control.session().scanState;
    out << "samplescan: " << st.FScanPageCount << " page(s) scanned\n";
    return true;
}

}  // namespace

QS_RUNNER_COMMAND("samplescan", "samplescan FORMID",
                  "runs the template sample scan for FORMID on the scanner source (--source)", 1,
                  runSampleScan);
