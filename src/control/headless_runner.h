// The headless runner: the control without a window, driven from the
// command line.
//
//   run --props FILE [--answers FILE | --yes] [--source S] [--ca-file F] [--param-key K]
//       [--recovery-days N] COMMAND...
//
// Creates the control with the properties of FILE, runs the start-up, then
// the commands in order, then asks the question the window asks before it
// closes (Control::ConfirmEnd) and ends. The control's OnClosePage event prints the line
// "event: OnClosePage". The operator is a ScriptedOperator that prints
// every message box, question and input box. Exit status: 2 when the
// start-up stopped (or the arguments are wrong), 1 when a command failed,
// else 0.
//
// Commands are registered by name with the number of arguments they take;
// "tree" and "select PATH" are built in, and other files of the tool add
// theirs with QS_RUNNER_COMMAND.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "support/registry.h"

namespace qs {

class Control;

struct RunnerCommand {
    std::string usage;  // e.g. "select PATH"
    std::string help;   // one line
    int argCount = 0;   // -1: one or more, up to the next command's name
    // Runs the command; false when it failed (after printing why to `out`).
    std::function<bool(Control& control, const std::vector<std::string>& args, std::ostream& out)> run;
    // Optional: how many more arguments to take after the argCount fixed
    // ones, decided from those (e.g. "review CASEID ignore N").
    std::function<int(const std::vector<std::string>& fixedArgs)> moreArgs = {};
    // Optional: after those, further arguments are taken while this accepts
    // them (e.g. a list of row numbers).
    std::function<bool(const std::string& arg)> takesArg = {};
};

// Every command, by name.
inline std::map<std::string, RunnerCommand>& RunnerCommands() {
    return Registry<RunnerCommand>::all();
}

// The usage text of "run", with every registered command.
std::string RunnerHelp();

// Runs "run" with its arguments (after the word "run"); prints to `out`,
// problems with the arguments to `err`.
int RunHeadless(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Built-in commands, also usable on their own.
// Prints the tree, one node a line: two spaces per level, label, " #", image index.
void PrintTree(const Control& control, std::ostream& out);
// Selects "CASEID", "CASEID/DOCFOLDER" or "CASEID/DOCFOLDER/FORMID" ("/":
// the root) and
// handles it as a click on the tree. False when no node matches.
bool SelectByPath(Control& control, const std::string& path, std::string& error);

}  // namespace qs

#define QS_RUNNER_COMMAND(name, ...) QS_REGISTER(::qs::RunnerCommand, name, __VA_ARGS__)
