// qorvascan-tool doctor: examines a case store and, with --repair, mends it
// (see store/store_doctor.h).
#include <filesystem>
#include <iostream>

#include "command.h"
#include "store/case_recovery.h"
#include "store/recovery_folder.h"
#include "store/store_doctor.h"
#include "support/command_line.h"
#include "support/file_utils.h"

namespace {

namespace fs = std::filesystem;

// Runs the store examination or repair and prints its report. After the arguments are settled, one
// call yields all findings, which are printed one per line, followed by a summary of the recovery
// folder if it has entries and by the totals. The exit status depends only on findings left
// unrepaired; recovery entries are reported but do not change it.
constexpr const char* kHelp =
    "usage: qorvascan-tool doctor WORKDIR [--repair] [--recovery DIR]\n"
    "\n"
    "Examines the case store in WORKDIR (CaseList.dat and one folder per case)\n"
    "and prints one line for each thing found wrong: listed pages that are\n"
    "missing, page files no list names, case folders missing from CaseList.dat\n"
    "and lines without folders, CaseDocNo.dat against the document folders and\n"
    "its copies lines, \"@\" names left by a reorder, interrupted renamings,\n"
    "temporary files of atomic writes and folders of an interrupted removal.\n"
    "\n"
    "--repair  mends what can be mended without deleting a page file: an\n"
    "          unlisted page is listed at the end of its folder, a listed\n"
    "          missing page is unlisted (and reported), renamings and removals\n"
    "          are finished, the lists are rewritten to match the folders.\n"
    "\n"
    "When the recovery folder holds entries (cases kept because nobody had delivered their\n"
    "pages, see \"qorvascan-tool recovery\"), one line tells how many, their size and the\n"
    "oldest: \"recovery: entries=N bytes=B oldest=WHEN ID folder=DIR\".\n"
    "--recovery  the recovery folder (default: $XDG_DATA_HOME/ZEL/VT_QORVA/Recovery/)\n"
    "\n"
    "The last line gives the totals. Exit status: 0 nothing found (or all\n"
    "repaired), 1 something found (or left unrepaired), 2 usage error.\n";

int doctor(const std::vector<std::string>& args) {
    fs::path workDir;
    bool repair = false;
    std::string recovery;
    qs::CommandLine line;
    line.flag({"--repair"}, repair)
        .value({"--recovery"}, recovery)
        .help({"--help", "-h"})
        .unknownText("unknown argument {}")
        .arguments([&](const std::string& a) {
            // An empty workDir means that none has been given yet, so a second folder is refused
            // here. Empty text is refused too, as it would look like no argument at all, and a
            // leading dash marks a mistyped option.
            if (!workDir.empty() || a.empty() || a[0] == '-') throw qs::UsageError("unknown argument " + a);
            workDir = a;
        });
    line.parse(args);
    // Comes before the WORKDIR check so that --help works on its own.
    if (line.helpAsked()) {
        std::cout << kHelp;
        return 0;
    }
    if (workDir.empty()) throw qs::UsageError("no WORKDIR given");
    std::error_code ec;
    // The error_code form does not throw: a path that cannot be examined counts as not being a
    // folder and ends with status 2, before the store functions are called.
    if (!fs::is_directory(workDir, ec)) {
        std::cerr << "qorvascan-tool doctor: " << workDir.string() << " is not a folder\n";
        return 2;
    }
    const qs::StoreDoctorReport report = repair ? qs::RepairStore(workDir) : qs::ExamineStore(workDir);
    int left = 0;
    for (const qs::StoreFinding& f : report.findings) {
        std::cout << f.Line() << "\n";
        // With three findings of which two were repaired, left is 1 and the exit status 1.
        if (!f.repaired) ++left;
    }
    const fs::path recoveryFolder =
        recovery.empty() ? qs::AppDataDir() / qs::kRecoveryFolder : fs::path(recovery);
    const std::vector<qs::RecoveryEntry> kept = qs::ListRecoveryEntries(recoveryFolder);
    // The summary reads front(), which needs a non-empty list. It also prints that entry as the
    // oldest, so it depends on ListRecoveryEntries returning the oldest first.
    if (!kept.empty()) {
        std::uintmax_t bytes = 0;
        for (const qs::RecoveryEntry& e : kept) bytes += e.bytes;
        std::cout << "recovery: entries=" << kept.size() << " bytes=" << bytes
                  << " oldest=" << qs::RecoveryTimeText(kept.front().info.made) << " " << kept.front().id
                  << " folder=" << recoveryFolder.string() << "\n";
    }
    // The unrepaired count is added only with --repair, so anything that parses this line must not
    // expect it after a plain examination.
    std::cout << "findings=" << report.findings.size() << " damage=" << report.Damage()
              << (repair ? " unrepaired=" + std::to_string(left) : std::string()) << "\n";
    return left == 0 ? 0 : 1;
}

}  // namespace

QS_TOOL_COMMAND("doctor", "examines a case store and repairs it (--repair)", kHelp, doctor);
