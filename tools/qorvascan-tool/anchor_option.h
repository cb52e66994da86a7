// The --type option of the commands that find a form page's anchors.
#pragma once

#include <optional>
#include <string>

#include "imaging/anchors.h"
#include "support/command_line.h"

namespace qs::tool {

inline CommandLine& AddAnchorTypeOption(CommandLine& line, std::optional<AnchorType>& type) {
    return line.value(
        {"--type"},
        [&type](const std::string& v) {
            type = ParseAnchorType(v);
            if (!type) throw UsageError("unknown anchor type \"" + v + "\"");
        },
        "--type needs NONE, ANCHOR or FRAME");
}

}  // namespace qs::tool
