// Case check and packaging commands of the headless runner:
//   check CASEID   rebuilds the upload folder, finds the anchors of its pages,
//                  runs the check; prints "check: pass" or "check: fail" and
//                  one line per open failure: "failure N: ignorable|fixed: REASON"
//   pack CASEID    packs the case; prints the archive's entries in order, then
//                  the summary texts and form lists as name=value lines (a CR LF
//                  inside a value shown as "\n", a TAB as "\t")
//   memo CASEID    the scan memo box of the case (the next answer is the memo)
#include <ostream>

#include "control/check_commands.h"
#include "control/control.h"
#include "control/headless_runner.h"
#include "support/error.h"

namespace {

bool knownCase(qs::Control& control, const std::string& caseId, const char* command, std::ostream& out) {
    if (!control.session().StoreReady()) {
        out << command << ": the case store is not ready\n";
        return false;
    }
    if (!control.RequireLoaded()) return false;
    try {
        if (std::filesystem::is_directory(control.session().store->CaseDir(caseId))) return true;
    } catch (const qs::Error& e) {
        out << command << ": " << e.what() << "\n";
        return false;
    }
    out << command << ": no case " << caseId << "\n";
    return false;
}

std::string escaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            out += "\\n";
            ++i;
        } else if (value[i] == '\t') {
            out += "\\t";
        } else {
            out += value[i];
        }
    }
    return out;
}

bool runCheck(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    const std::string& caseId = args.at(0);
    if (!knownCase(control, caseId, "check", out)) return false;
    try {
        const bool pass = qs::CheckCaseForUpload(control, caseId);
        out << "check: " << (pass ? "pass" : "fail") << "\n";
        const auto upload = qs::UploadDirOf(*control.session().store, caseId);
        for (const qs::CheckFailure& f : qs::ReadCheckFailures(upload)) {
            if (f.Deleted) continue;
            out << "failure " << f.index << ": " << (f.Ignorable ? "ignorable" : "fixed") << ": " << f.Reason
                << "\n";
        }
        return true;
    } catch (const qs::Error& e) {
        out << "check: " << e.what() << "\n";
        return false;
    }
}

bool runPack(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    const std::string& caseId = args.at(0);
    if (!knownCase(control, caseId, "pack", out)) return false;
    try {
        const qs::CaseArchive a = qs::PackCase(control, caseId);
        for (const std::string& e : a.entries) out << e << "\n";
        const std::pair<const char*, const std::string*> fields[] = {
            {"mainFormId", &a.mainFormId},
            {"docData", &a.docData},
            {"customDocData", &a.customDocData},
            {"reusedDocData", &a.reusedDocData},
            {"reusedCustomDocData", &a.reusedCustomDocData},
            {"attachFlag", &a.attachFlag},
            {"creditAnswer", &a.creditAnswer},
            {"allForms", &a.allForms},
            {"addedForms", &a.addedForms},
            {"scanOrder", &a.scanOrder},
        };
        for (const auto& [name, value] : fields) out << name << "=" << escaped(*value) << "\n";
        return true;
    } catch (const qs::Error& e) {
        out << "pack: " << e.what() << "\n";
        return false;
    }
}

bool runMemo(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    std::string error;
    if (!qs::SelectByPath(control, args.at(0), error)) {
        out << "memo: " << error << "\n";
        return false;
    }
    qs::ScanMemoClick(control);
    return true;
}

}  // namespace

QS_RUNNER_COMMAND("check", "check CASEID", "rebuilds the case's upload folder and runs the case check", 1,
                  runCheck);
QS_RUNNER_COMMAND("pack", "pack CASEID",
                  "packs the case and prints the archive's entries and the request texts", 1, runPack);
QS_RUNNER_COMMAND("memo", "memo CASEID", "opens the scan memo box of the case (the next answer is the memo)",
                  1, runMemo);
