// Sub-commands of qorvascan-tool register themselves at static
// initialisation, so each command lives in a file of its own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/registry.h"

namespace qs::tool {

struct Command {
    std::string summary;  // one line for the command list
    std::string help;     // full usage text
    // Arguments after the command name; returns the process exit code.
    std::function<int(const std::vector<std::string>&)> run;
};

// Every command, by name.
inline std::map<std::string, Command>& commands() {
    return Registry<Command>::all();
}

}  // namespace qs::tool

#define QS_TOOL_COMMAND(name, ...) QS_REGISTER(::qs::tool::Command, name, __VA_ARGS__)
