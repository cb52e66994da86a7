// A properties file: the page's property assignments kept in a file, for a
// host without a page (the window started on its own, the command-line tool).
//
//   # comment
//   url=https://cases.example/app/
//   mode=nscan
//   username=王小明
//
// UTF-8 (a byte-order mark is allowed), CR LF or LF line ends. One
// assignment a line: the name (matched without regard to case, surrounding
// blanks ignored), "=", and the value, which is everything after the first
// "=" up to the line end, kept exactly as written, spaces included: the page
// passes values verbatim too, and credentials or header lines may carry
// meaningful spaces. Lines that are empty or blank, and lines whose first
// non-blank character is "#", are skipped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/session_params.h"

namespace qs {

struct PropertyAssignment {
    int line = 0;  // 1-based line number in the file
    std::string name;
    std::string value;
};

// Parses and checks the text: every name must be a known property and every
// integer property a whole number. Throws qs::Error "<source>:<line>: <reason>".
std::vector<PropertyAssignment> ParsePropertiesText(std::string_view utf8Text, const std::string& source);

// Reads the file and assigns its properties in file order. Nothing is assigned
// when the file cannot be read or any line is bad (qs::Error with file:line).
void LoadPropertiesFile(const std::filesystem::path& file, SessionParams& params, ScanSettings& scan);

// A warning for the operator when the file assigns a credential (data or
// verify) and its mode lets the group or other users read it; empty
// otherwise (also for a file that cannot be read or parsed).
std::string ExposedCredentialsWarning(const std::filesystem::path& file);

}  // namespace qs
