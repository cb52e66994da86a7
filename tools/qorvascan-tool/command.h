// Sub-commands of qorvascan-tool register themselves at static
// initialisation, so each command lives in a file of its own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qs::tool {

struct Command {
    std::string summary;  // one line for the command list
    std::string help;     // full usage text
    // Arguments after the command name; returns the process exit code.
    std::function<int(const std::vector<std::string>&)> run;
};

std::map<std::string, Command>& commands();

struct Registrar {
    Registrar(const std::string& name, Command command) { commands()[name] = std::move(command); }
};

}  // namespace qs::tool

#define QS_TOOL_CONCAT2(a, b) a##b
#define QS_TOOL_CONCAT(a, b) QS_TOOL_CONCAT2(a, b)
#define QS_TOOL_COMMAND(name, ...) \
    static const ::qs::tool::Registrar QS_TOOL_CONCAT(qs_tool_registrar_, __LINE__)(name, ::qs::tool::Command{__VA_ARGS__})
