// qorvascan-tool: the capture core without a window.
#include <iostream>
#include <sstream>

#include "command.h"
#include "support/command_line.h"
#include "support/version.h"

namespace {
// Dispatches the command line to one of the registered commands. The program's own options are
// handled first, then the built-in help command, then the name is looked up in the command map and
// the remaining arguments go to that command's run function. Exceptions from a command end here
// and become exit statuses, so commands may simply throw.
void printUsage(std::ostream& out) {
    out << "usage: qorvascan-tool <command> [arguments]\n       qorvascan-tool --version\n\ncommands:\n";
    for (const auto& [name, cmd] : qs::tool::commands()) out << "  " << name << "  " << cmd.summary << "\n";
    out << "\n'qorvascan-tool help <command>' shows the usage of one command.\n";
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printUsage(std::cerr);
        return 2;
    }
    // The program's own options come before the command; everything from
    // the command on is the command's.
    std::ostringstream usage;
    printUsage(usage);
    qs::CommandLine options(qs::CommandLine::OptionForm::Declared);
    options.help({"-h", "--help"}).version({"--version"}, qs::VersionText("qorvascan-tool")).optionsFirst();
    // A value means the options have already settled the run; without one, args[0] is taken as the
    // command name.
    if (const std::optional<int> status = options.parseProgram(args, "qorvascan-tool", usage.str()))
        return *status;
    auto& all = qs::tool::commands();
    if (args[0] == "help") {
        // count comes first because operator[] on the map would insert an empty command for an
        // unknown name. Such a name gets the command list instead, with status 0.
        if (args.size() > 1 && all.count(args[1])) {
            std::cout << all[args[1]].help;
            return 0;
        }
        printUsage(std::cout);
        return 0;
    }
    auto it = all.find(args[0]);
    if (it == all.end()) {
        std::cerr << "qorvascan-tool: unknown command \"" << args[0] << "\"\n";
        printUsage(std::cerr);
        return 2;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Only the first argument is checked, so a --help further along reaches the command itself.
    if (!rest.empty() && (rest[0] == "-h" || rest[0] == "--help")) {
        std::cout << it->second.help;
        return 0;
    }
    try {
        return it->second.run(rest);
    } catch (const qs::UsageError& e) {
        // Handled apart from other exceptions so that the command's own help text goes with the
        // message.
        return qs::ReportUsageError("qorvascan-tool " + args[0], e.what(), it->second.help);
    } catch (const std::exception& e) {
        std::cerr << "qorvascan-tool " << args[0] << ": " << e.what() << "\n";
        return 1;
    }
}
