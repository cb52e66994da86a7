// Submission commands of the headless runner: "upload" (the upload button)
// and "review CASEID list|ignore N|force|send" (the check review of a case,
// opened as its "?" button opens it).
#include <cstdlib>
#include <ostream>

#include "control/control.h"
#include "control/headless_runner.h"
#include "control/upload_commands.h"

namespace {

// True means that the store was ready and the button handler returned; the outcome for single
// cases is not part of the result.
bool runUpload(qs::Control& control, const std::vector<std::string>&, std::ostream& out) {
    if (!control.session().StoreReady()) {
        out << "upload: the case store is not ready\n";
        return false;
    }
    qs::TransBtnClick(control);
    out << "upload: done\n";
    return true;
}

void printRows(const qs::CheckReviewModel& model, std::ostream& out) {
    const auto& rows = model.Rows();
    // Numbers start at 1 and are positions in the current rows, the same N that "ignore" takes.
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << "  " << (i + 1) << ": [" << rows[i].section << "] " << rows[i].reason << "\n";
    out << "review: " << rows.size() << " open, send now "
        << (model.ImmediateEnabled() ? "enabled" : "disabled") << "\n";
}

bool runReview(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    const std::string& caseId = args.at(0);
    const std::string& action = args.at(1);
    std::string error;
    // Selecting must come first: the panel flag tested next is read from the session's tree, not
    // looked up by caseId.
    if (!qs::SelectByPath(control, caseId, error)) {
        out << "review: " << error << "\n";
        return false;
    }
    if (!control.session().tree->Panel.CheckReviewVisible) {
        out << "review: case " << caseId << " has no check result to review\n";
        return false;
    }
    // The callback's return value is taken up by the ReviewOutcome, so failures inside it reach
    // the command's result through this captured flag.
    bool ok = true;
    qs::CaseHelpBtnClick(control, [&](qs::CheckReviewModel& model) {
        if (action == "list") {
            printRows(model, out);
        } else if (action == "ignore") {
            const std::string& n = args.at(2);
            // Turns the printed number into an index: with 3 rows, "3" gives 2 and passes, "4"
            // gives 3 and is refused. Text without a leading number makes atoi return 0, so row is
            // -1 and is refused too.
            const int row = std::atoi(n.c_str()) - 1;
            if (row < 0 || row >= static_cast<int>(model.Rows().size())) {
                out << "review: no row " << n << "\n";
                ok = false;
                return qs::ReviewOutcome::Leave;
            }
            // Ignore() takes no row and works on the selection, so the row has to be selected
            // first.
            model.Select(row);
            if (!model.Ignore()) {
                out << "review: row " << n << " cannot be ignored\n";
                ok = false;
            }
            printRows(model, out);
        } else if (action == "force") {
            // Any answer other than Yes counts as a refusal.
            const auto confirm = [&control](const std::string& question) {
                return control.op().confirm(question) == qs::ConfirmAnswer::Yes;
            };
            for (const std::string& message : model.ForceAfterQuestion(confirm, control.session().Lookup()))
                control.op().message(message);
            printRows(model, out);
        } else if (action == "send") {
            // SendNow is returned only when the model enables it; otherwise the review is left and
            // the command fails.
            if (!model.ImmediateEnabled()) {
                out << "review: send now is disabled, " << model.Rows().size() << " failures are open\n";
                ok = false;
                return qs::ReviewOutcome::Leave;
            }
            return qs::ReviewOutcome::SendNow;
        } else {
            out << "review: unknown action \"" << action << "\" (list, ignore N, force, send)\n";
            ok = false;
        }
        return qs::ReviewOutcome::Leave;
    });
    return ok;
}

}  // namespace

QS_RUNNER_COMMAND("upload", "upload", "runs the upload button: checks, packs and sends every case", 0,
                  runUpload);
// The 2 covers CASEID and the action; the lambda adds one argument for "ignore", whose N is read
// as args.at(2). So "list" takes 2 arguments and "ignore 3" takes 3.
QS_RUNNER_COMMAND("review", "review CASEID list|ignore N|force|send",
                  "the check review of a case: list the open failures, ignore row N, force, or send now", 2,
                  runReview,
                  [](const std::vector<std::string>& fixed) { return fixed.at(1) == "ignore" ? 1 : 0; });
