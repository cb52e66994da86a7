// qorvascan-tool recovery: the recovery folder, where cases holding pages
// nobody delivered are kept (see store/recovery_folder.h): list its entries,
// put one back into a case store, remove old ones.
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "control/control.h"
#include "control/headless_runner.h"
#include "control/scripted_operator.h"
#include "store/case_recovery.h"
#include "store/recovery_folder.h"
#include "support/command_line.h"
#include "support/error.h"
#include "support/file_utils.h"

namespace {

namespace fs = std::filesystem;

// Works on the recovery folder from two sides: as a tool command with its own arguments, and as
// two runner commands that act through an open session. The tool side settles the folder first,
// then hands it to the store function for the chosen word and prints the outcome. The session side
// goes through the control instead, so folder and target store are the session's own. A restore
// there takes its entry number through the scripted operator's input box, which must be filled
// before the command starts.
constexpr const char* kHelp =
    "usage: qorvascan-tool recovery list [--dir DIR]\n"
    "       qorvascan-tool recovery restore ID WORKDIR [--dir DIR]\n"
    "       qorvascan-tool recovery purge --older-than DAYS [--dir DIR]\n"
    "\n"
    "The recovery folder keeps, whole, every case that held pages nobody had delivered when it\n"
    "left a case store: a case replaced by a scan or an import of the same case number\n"
    "(reason \"replaced\"), a case of a session whose store does not stay (ESCAN, DSCAN) at\n"
    "the session's end (\"session-ended\"), and a case an earlier session or a crash left in\n"
    "the store of RSCAN, ESCAN, DSCAN or FSCAN at the next start-up (\"left-over\").\n"
    "\n"
    "list     one line per entry, oldest first: ID, when it was kept, mode, case number,\n"
    "         pages nobody had delivered, reason, size in bytes; then the totals\n"
    "restore  puts entry ID back into the case store WORKDIR as the case it was (the same\n"
    "         page bytes) and lists it in CaseList.dat; refused when WORKDIR already holds a\n"
    "         case of that number. The entry leaves the recovery folder.\n"
    "purge    removes the entries kept more than DAYS days (the control's start-up does the\n"
    "         same with its retention, 30 days unless set otherwise)\n"
    "\n"
    "--dir    the recovery folder (default: $XDG_DATA_HOME/ZEL/VT_QORVA/Recovery/, with\n"
    "         ~/.local/share when XDG_DATA_HOME is not set)\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 usage error.\n";

// Prints the entries in the order ListRecoveryEntries returns them and adds up their sizes on the
// way. An empty folder still gives the totals line, with entries=0 and bytes=0.
int list(const fs::path& folder) {
    const std::vector<qs::RecoveryEntry> entries = qs::ListRecoveryEntries(folder);
    std::uintmax_t bytes = 0;
    for (const qs::RecoveryEntry& e : entries) {
        // An entry without a recorded mode shows "?", so the mode= field never stands empty in the
        // line.
        std::cout << e.id << "  " << qs::RecoveryTimeText(e.info.made)
                  << "  mode=" << (e.info.mode.empty() ? "?" : e.info.mode) << "  case=" << e.info.caseId
                  << "  pages=" << e.info.pages << "  reason=" << e.info.reason << "  bytes=" << e.bytes
                  << "\n";
        bytes += e.bytes;
    }
    std::cout << "entries=" << entries.size() << " bytes=" << bytes << " folder=" << folder.string() << "\n";
    return 0;
}

// Options may stand before or after the words: the parser collects the words in order, and
// words[0] selects the branch. Each branch checks its own word count, which includes the command
// word itself.
int recovery(const std::vector<std::string>& args) {
    std::string dir, olderThan;
    std::vector<std::string> words;
    qs::CommandLine line(qs::CommandLine::OptionForm::DoubleDashed);
    line.value({"--dir"}, dir)
        .value({"--older-than"}, olderThan)
        .help({"--help", "-h"})
        .unknownText("unknown option {}")
        .arguments([&](const std::string& a) { words.push_back(a); });
    line.parse(args);
    // This has to come before the check for missing words, because "recovery --help" has no words
    // and would otherwise end as a usage error.
    if (line.helpAsked()) {
        std::cout << kHelp;
        return 0;
    }
    if (words.empty()) throw qs::UsageError("list, restore or purge?");
    // Without --dir the folder is built from the application's data directory; a given --dir is
    // used as it stands, with nothing appended.
    const fs::path folder = dir.empty() ? qs::AppDataDir() / qs::kRecoveryFolder : fs::path(dir);
    const std::string& what = words[0];
    try {
        if (what == "list") {
            // --older-than is parsed for every command, so list and restore have to refuse it
            // themselves.
            if (words.size() != 1 || !olderThan.empty()) throw qs::UsageError("list takes no arguments");
            return list(folder);
        }
        if (what == "restore") {
            // Three words are the command, the entry ID and the case store, as in "restore ID
            // WORKDIR".
            if (words.size() != 3 || !olderThan.empty()) throw qs::UsageError("restore needs ID WORKDIR");
            const fs::path caseDir = qs::RestoreRecoveryEntry(folder, words[1], words[2]);
            std::cout << "restored " << words[1] << " -> " << caseDir.string() << "\n";
            return 0;
        }
        if (what == "purge") {
            if (words.size() != 1) throw qs::UsageError("purge takes only --older-than DAYS");
            // Only digits pass, at most six of them, so the largest value is 999999 and std::stoi
            // below can neither fail nor overflow an int. "30" passes; "-5", "1.5" and "1000000"
            // are refused.
            if (olderThan.empty() || olderThan.size() > 6 ||
                olderThan.find_first_not_of("0123456789") != std::string::npos)
                throw qs::UsageError("purge needs --older-than DAYS (a whole number)");
            const std::vector<std::string> removed = qs::PurgeRecoveryEntries(folder, std::stoi(olderThan));
            // The IDs are printed after the purge has returned, so they name entries already
            // removed.
            for (const std::string& id : removed) std::cout << "removed " << id << "\n";
            std::cout << "removed=" << removed.size() << "\n";
            return 0;
        }
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool recovery " << what << ": " << e.what() << "\n";
        return 1;
    }
    // Reached only when no command word matched, since each branch above either returns or throws.
    throw qs::UsageError("unknown recovery command \"" + what + "\"");
}

}  // namespace

// The same from a session (the window's diagnostics command).
static bool runRecoveryList(qs::Control& control, const std::vector<std::string>&, std::ostream& out) {
    for (const std::string& line : control.RecoveryListLines()) out << line << "\n";
    return true;
}

// Answers the restore command's input box with the argument, then runs the same click handler as
// the window. That needs an operator whose answers can be set in advance, so another kind of
// operator ends the command before anything is restored.
static bool runRecoveryRestore(qs::Control& control, const std::vector<std::string>& args,
                               std::ostream& out) {
    auto* scripted = dynamic_cast<qs::ScriptedOperator*>(&control.op());
    if (!scripted) {
        out << "recoveryrestore: needs the runner's scripted operator\n";
        return false;
    }
    // The answer must be in place before the click, because the box is asked while the click
    // handler runs.
    scripted->setNextInput(args.at(0));
    control.RecoveryRestoreClick();
    return true;
}

QS_RUNNER_COMMAND("recoverylist", "recoverylist", "lists the recovery folder's entries, numbered", 0,
                  runRecoveryList);
// The 1 demands the argument that runRecoveryRestore reads with args.at(0).
QS_RUNNER_COMMAND(
    "recoveryrestore", "recoveryrestore N",
    "restores entry N of recoverylist into the session's store (the window's diagnostics command)", 1,
    runRecoveryRestore);

QS_TOOL_COMMAND("recovery", "lists, restores and purges the cases kept in the recovery folder", kHelp,
                recovery);
