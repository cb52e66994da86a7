// The version of the programs: the project's version plus, in a build from
// a git checkout that is not exactly a release tag, the git description
// (e.g. "1.0.0+git412.g1a2b3c4d5e"). It is written at build time
// (cmake/WriteVersion.cmake), so it is the same text in every program, the
// status bar and the packages.
#pragma once

#include <string>
#include <string_view>

namespace qs {

const char* ProgramVersion();

// What `PROGRAM --version` prints: "PROGRAM VERSION" and a line break.
inline std::string VersionText(std::string_view program) {
    return std::string(program) + " " + ProgramVersion() + "\n";
}

}  // namespace qs
