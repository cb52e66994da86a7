// Old case reuse in the headless runner:
//   useold CASEID OLDCASENO [FOLDER...]
// selects the case, opens the reuse window's model, loads the old case
// (downloading it unless it is already there) and lists its documents; with
// FOLDERs it checks them (copies of the same document go together) and
// reuses them, without it the window is left with Cancel.
#include <algorithm>
#include <ostream>

#include "control/control.h"
#include "control/headless_runner.h"
#include "control/old_case_commands.h"

namespace {

bool runUseOld(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    std::string error;
    if (!qs::SelectByPath(control, args.at(0), error)) {
        out << "useold: " << error << "\n";
        return false;
    }
    const std::string oldCase = args.at(1);
    const std::vector<std::string> folders(args.begin() + 2, args.end());
    bool ok = true;
    qs::UseOldCaseLbClick(control, [&](qs::TOldCaseInfoModel& model) {
        const auto& records = model.Records();
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const qs::OldCaseRecord& r) { return r.caseNo == oldCase; });
        if (it == records.end()) {
            out << "useold: the page offers no old case " << oldCase << "\n";
            ok = false;
            return false;
        }
        model.SelectRecord(static_cast<int>(it - records.begin()));
        model.LoadBtClick();
        out << "useold: " << model.CaseListCaption() << "\n";
        for (const qs::OldDocItem& item : model.Items()) out << "useold: " << item.Text() << "\n";
        if (model.LoadedRecord() == nullptr) {
            ok = false;
            return false;
        }
        for (const std::string& folder : folders) {
            const auto& items = model.Items();
            const auto at = std::find_if(items.begin(), items.end(),
                                         [&](const qs::OldDocItem& i) { return i.folder == folder; });
            if (at == items.end()) {
                out << "useold: " << folder << " is not offered\n";
                ok = false;
                return false;
            }
            model.ClickItem(static_cast<int>(at - items.begin()), true);
        }
        if (folders.empty()) return false;
        return model.ImportBtClick();
    });
    return ok;
}

bool isFolderArg(const std::string& arg) {
    return !qs::RunnerCommands().count(arg);
}

}  // namespace

QS_RUNNER_COMMAND("useold", "useold CASEID OLDCASENO [FOLDER...]",
                  "reuse window on the case: loads the old case, lists its documents, reuses FOLDERs", 2,
                  runUseOld, {}, isFolderArg);
