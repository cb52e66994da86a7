/*
 * Runs the control without a window: it turns a command line into steps, creates a Control with a
 * scripted operator, starts it and carries out the steps in order. The commands live in the
 * registry RunnerCommands(), which the parser and the help text both read after the built-in ones
 * have been added. The words are resolved to steps before the control exists, so a mistyped
 * command stops the run with nothing started. The properties have to be loaded before Startup().
 * The first step that fails ends the run.
 */
#include "control/headless_runner.h"

#include <iostream>
#include <sstream>

#include "control/control.h"
#include "control/scripted_operator.h"
#include "scan/scanner.h"
#include "settings/properties_file.h"
#include "store/tree_labels.h"
#include "support/command_line.h"
#include "support/error.h"
#include "support/name_resolver.h"

namespace qs {

namespace {

// Empty parts are kept and the last part is always added, so the result has at least one element
// and the caller may use front(). "A/B" gives A and B, "A/" gives A and an empty part, and an
// empty path gives one empty part.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// The child whose identifier (document folder or FormID) is `id`: exact
// first, then without regard to letter case, as names match in the store.
TreeNode* childWithId(const TreeNode* parent, const std::string& id) {
    // Two passes, so that an exact match wins over an earlier child that differs only in letter
    // case: with the children "ab" and "AB", the id "AB" finds the second.
    for (const auto& child : parent->Children)
        if (child->Identifier() == id) return child.get();
    for (const auto& child : parent->Children)
        if (sameNameIgnoringCase(child->Identifier(), id)) return child.get();
    return nullptr;
}

// Both RunnerHelp and RunHeadless call this, so it can run more than once. The count tests leave
// an entry that is already registered under the name as it is.
void registerBuiltins() {
    auto& commands = RunnerCommands();
    if (!commands.count("tree"))
        commands["tree"] = {"tree", "prints the document tree", 0,
                            [](Control& control, const std::vector<std::string>&, std::ostream& out) {
                                PrintTree(control, out);
                                return true;
                            }};
    if (!commands.count("select"))
        commands["select"] = {
            "select PATH",
            "selects CASEID, CASEID/DOCFOLDER or CASEID/DOCFOLDER/FORMID (\"/\": the root) as a click on the "
            "tree",
            1, [](Control& control, const std::vector<std::string>& args, std::ostream& out) {
                std::string error;
                if (!SelectByPath(control, args[0], error)) {
                    out << "select: " << error << "\n";
                    return false;
                }
                // The line is printed from tree.Current after the click and not from the path
                // given, so it shows what the control actually selected.
                const DocTree& tree = *control.session().tree;
                out << "selected: case=" << tree.Current.FCurCaseID
                    << " folder=" << tree.Current.FCurDocFolder << " docno=" << tree.Current.FCurDocNo
                    << " form=" << tree.Current.FCurFormID << " pages=" << tree.CurPageList.size() << "\n";
                return true;
            }};
}

}  // namespace

// Registers the built-in commands first, so that the list at the end is complete even when the
// help is asked for on its own.
std::string RunnerHelp() {
    registerBuiltins();
    std::ostringstream s;
    s << "usage: qorvascan-tool run --props FILE [--answers FILE | --yes] [--source S] [--ca-file F] "
         "[--param-key K] [--recovery-days N] "
         "COMMAND...\n"
         "\n"
         "Creates the control with the properties of FILE (name=value lines), runs its start-up\n"
         "against the case service the properties name, then the commands in order. Every message\n"
         "box is printed as \"message: TEXT\", every question as \"confirm: TEXT -> ANSWER\", every\n"
         "input box as \"input: CAPTION -> TEXT\", the summary at the end of every scan as\n"
         "\"scan: TEXT\". The scanners are not probed unless a command scans or lists them.\n"
         "\n"
         "--props    the page's properties (url, mode, work_no, caseid, ...)\n"
         "--answers  answers, one a line: yes, no, or a text for an input box; a question left\n"
         "           without an answer is answered Cancel\n"
         "--yes      answers yes to every question\n"
         "--source   the scanner source: sane:DEVICE or folder:DIR (default: the default device)\n"
         "--ca-file  PEM file of the CA certificates to trust for HTTPS instead of the system store\n"
         "--param-key  key of the enciphered request parameters (default \"kowd\", as the service's)\n"
         "--recovery-days  days an entry of the recovery folder is kept before the start-up removes\n"
         "           it (default 30; 0 keeps entries for ever)\n"
         "\n"
         "The per-user data folder is $XDG_DATA_HOME/ZEL/VT_QORVA/ (default ~/.local/share); the\n"
         "case store lies below it unless LOCAL_PATH is a POSIX path. Like the window, the start-up\n"
         "empties the store in modes RSCAN, ESCAN, DSCAN and FSCAN, and building the tree regroups\n"
         "pages on disk. At the end, a case of such a mode holding pages nobody delivered moves\n"
         "to the recovery folder ($XDG_DATA_HOME/ZEL/VT_QORVA/Recovery/, see \"qorvascan-tool\n"
         "recovery\"), after the question the window asks before it closes.\n"
         "\n"
         "Commands:\n";
    // Taken from the registry, so a newly registered command appears here without a change to the
    // text above.
    for (const auto& [name, command] : RunnerCommands())
        s << "  " << command.usage << "\n      " << command.help << "\n";
    s << "\nExit status: 2 the start-up stopped (or bad arguments), 1 a command failed, 0 otherwise.\n";
    return s.str();
}

void PrintTree(const Control& control, std::ostream& out) {
    const Session& s = control.session();
    if (!s.tree) return;
    for (const std::string& line : s.tree->Lines()) out << line << "\n";
}

// Follows the path from the case node down by identifiers and ends in the same handler as a click.
// The click comes only after every part was found, so a path that fails sets error and leaves the
// selection as it was.
bool SelectByPath(Control& control, const std::string& path, std::string& error) {
    Session& s = control.session();
    if (!s.tree || !s.tree->Root()) {
        error = "there is no document tree";
        return false;
    }
    if (path == "/") {
        // The root node.
        control.TreeView1Click(const_cast<TreeNode*>(s.tree->Root()));
        return true;
    }
    const std::vector<std::string> parts = splitPath(path);
    // The tree is addressed by at most three parts, so "A/B/C/D" is refused here, as is a path
    // that begins with "/" and goes on.
    if (parts.size() > 3 || parts.front().empty()) {
        error = "\"" + path + "\" is not CASEID, CASEID/DOCFOLDER or CASEID/DOCFOLDER/FORMID";
        return false;
    }
    TreeNode* node = s.tree->FindCaseNode(parts[0]);
    if (!node) {
        error = "no case \"" + parts[0] + "\" in the tree";
        return false;
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        TreeNode* child = childWithId(node, parts[i]);
        if (!child) {
            error = "no " + std::string(i == 1 ? "document" : "form") + " \"" + parts[i] + "\" under \"" +
                    node->Label + "\"";
            return false;
        }
        node = child;
    }
    control.TreeView1Click(node);
    return true;
}

int RunHeadless(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    registerBuiltins();
    // Prints the problem with the whole help to err and yields 2, so that each check below can
    // return its result directly.
    auto usage = [&](const std::string& problem) {
        err << "qorvascan-tool run: " << problem << "\n" << RunnerHelp();
        return 2;
    };
    std::string props, answers, source, caFile, paramKey = kDefaultParamKey, recoveryDays;
    bool yes = false;
    CommandLine commandLine(CommandLine::OptionForm::DoubleDashed);
    commandLine.flag({"--yes"}, yes)
        .help({"--help", "--commands"})
        .value({"--props"}, props)
        .value({"--answers"}, answers)
        .value({"--source"}, source)
        .value({"--ca-file"}, caFile)
        .value({"--param-key"}, paramKey)
        .value({"--recovery-days"}, recoveryDays)
        .unknownText("unknown option {}")
        .optionsFirst();
    std::vector<std::string> words;
    try {
        words = commandLine.parse(args);
    } catch (const UsageError& e) {
        return usage(e.what());
    }
    if (commandLine.helpAsked()) {
        out << RunnerHelp();
        return 0;
    }
    if (props.empty()) return usage("--props is required");
    if (paramKey.empty()) return usage("--param-key must not be empty");
    // The default is read from a fresh ControlOptions, so it is kept in one place only.
    int retentionDays = ControlOptions{}.recoveryRetentionDays;
    if (!recoveryDays.empty()) {
        // Digits only, which refuses a sign, and at most six of them: the largest value is 999999,
        // so stoi below cannot overflow. 0 is accepted.
        if (recoveryDays.size() > 6 || recoveryDays.find_first_not_of("0123456789") != std::string::npos)
            return usage("--recovery-days takes a number of days");
        retentionDays = std::stoi(recoveryDays);
    }
    if (yes && !answers.empty()) return usage("--answers and --yes exclude each other");

    // The commands and their arguments, checked before anything runs.
    struct Step {
        // Points into the registry, so no command may be removed from it while the steps are in
        // use.
        const RunnerCommand* command;
        std::string name;
        std::vector<std::string> args;
    };
    std::vector<Step> steps;
    std::size_t i = 0;
    // Each round takes a command name and then its arguments. The words "tree select A/B tree"
    // become three steps: tree without arguments, select with A/B, and tree again.
    while (i < words.size()) {
        const auto it = RunnerCommands().find(words[i]);
        if (it == RunnerCommands().end()) return usage("unknown command \"" + words[i] + "\"");
        Step step{&it->second, words[i], {}};
        ++i;
        if (it->second.argCount < 0) {
            // One or more arguments: up to the next word that names a command.
            while (i < words.size() && !RunnerCommands().count(words[i])) step.args.push_back(words[i++]);
            if (step.args.empty()) return usage("\"" + step.name + "\" needs: " + it->second.usage);
        }
        // With a negative argCount this loop does not run, as the arguments were gathered above.
        for (int k = 0; k < it->second.argCount; ++k, ++i) {
            if (i >= words.size()) return usage("\"" + step.name + "\" needs: " + it->second.usage);
            step.args.push_back(words[i]);
        }
        // moreArgs sees the arguments taken so far and says how many more must follow, which lets
        // the number depend on their values.
        const int more = it->second.moreArgs ? it->second.moreArgs(step.args) : 0;
        for (int k = 0; k < more; ++k, ++i) {
            if (i >= words.size()) return usage("\"" + step.name + "\" needs: " + it->second.usage);
            step.args.push_back(words[i]);
        }
        // Optional arguments are taken only while the command accepts the next word; the first one
        // it declines is read as the next command name.
        while (it->second.takesArg && i < words.size() && it->second.takesArg(words[i]))
            step.args.push_back(words[i++]);
        steps.push_back(std::move(step));
    }

    ScriptedOperator op;
    try {
        // The assignment replaces the whole operator, so the yes-to-all and echo settings must be
        // made after it.
        if (!answers.empty()) op = ScriptedOperator(ScriptedOperator::ReadAnswersFile(answers));
    } catch (const Error& e) {
        return usage(e.what());
    }
    op.setYesToAll(yes);
    op.setEcho(&out);

    ControlOptions options;
    options.scannerSource = source;
    options.scannerFactory = makeScanner;
    options.transport.caFile = caFile;
    options.paramKey = paramKey;
    options.recoveryRetentionDays = retentionDays;
    options.onClosePage = [&out] { out << "event: OnClosePage" << std::endl; };
    Control control(op, std::move(options));
    // An unreadable properties file is answered like a wrong argument. The closing question is not
    // asked then, because the object that asks it does not exist yet.
    try {
        SessionParams& params = control.params();
        LoadPropertiesFile(props, params, control.session().scan);
        if (const std::string warning = ExposedCredentialsWarning(props); !warning.empty())
            std::cerr << "qorvascan-tool: " << warning << "\n";
    } catch (const Error& e) {
        return usage(e.what());
    }

    if (!control.Startup()) {
        out << "start-up stopped\n";
        return 2;
    }
    // The end of the session: the question the window asks before it closes
    // is asked here too (printed with its answer). The runner has nothing to
    // go back to: it ends either way, and cases whose pages nobody delivered
    // go to the recovery folder as the control ends.
    struct EndQuestion {
        // Declared after control and therefore destroyed before it, so the question still finds a
        // living control. Being a destructor, it runs after the last step and also on the early
        // return when a step fails.
        Control& control;
        ~EndQuestion() { control.ConfirmEnd(); }
    } endQuestion{control};
    for (const Step& step : steps) {
        // Stays false when the command throws, so an exception and a plain false end the run in
        // the same way, with status 1 and the remaining steps left out.
        bool ok = false;
        try {
            ok = step.command->run(control, step.args, out);
        } catch (const std::exception& e) {
            out << step.name << ": " << e.what() << "\n";
        }
        if (!ok) {
            out << step.name << " failed\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace qs
