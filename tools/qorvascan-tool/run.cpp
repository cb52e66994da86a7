// qorvascan-tool run: the control without a window (see control/headless_runner.h).
#include <iostream>

#include "command.h"
#include "control/headless_runner.h"

// Registers the run command and passes its arguments unchanged to the headless runner, which does
// the parsing, the start-up and the commands; only the help text is kept here.
QS_TOOL_COMMAND("run", "runs the control's start-up and commands without a window",
                "usage: qorvascan-tool run --props FILE [--answers FILE | --yes] [--source S] [--ca-file F] "
                "[--param-key K] "
                "COMMAND...\n"
                "       qorvascan-tool run --commands   (the full usage with every command)\n"
                "\n"
                "Creates the control with the properties of FILE, runs its start-up, then the commands\n"
                "in order (tree; select CASEID[/DOCFOLDER[/FORMID]]; ...). Message boxes print as\n"
                "\"message: TEXT\", questions as \"confirm: TEXT -> ANSWER\", input boxes as\n"
                "\"input: CAPTION -> TEXT\". Exit status: 2 the start-up stopped, 1 a command failed.\n",
                [](const std::vector<std::string>& args) {
                    // The runner's return value becomes the tool's result as it is, and both
                    // output streams are handed in rather than chosen by the runner.
                    return qs::RunHeadless(args, std::cout, std::cerr);
                });
