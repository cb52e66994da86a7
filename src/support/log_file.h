// The control's log: a plain text file in the ANSI code page, one entry a
// line, CR LF after every line. The file is opened and closed for every
// line, so another program can read it at any time.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/codepage.h"

namespace qs {

// The prefix of every log entry: local time "yyyymmdd hh:mm:ss", then
// "  caseNo=", the current case number (empty when none) and two spaces.
std::string LogLine(std::string_view caseId,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

class TLogFile {
  public:
    TLogFile() = default;
    explicit TLogFile(std::filesystem::path logFile, std::string codePage = kDefaultCodePage)
        : logFile_(std::move(logFile)), codePage_(std::move(codePage)) {}

    // Full path of the log file; empty (the initial value) means nothing is written.
    const std::filesystem::path& LogFile() const { return logFile_; }
    void setLogFile(std::filesystem::path logFile) { logFile_ = std::move(logFile); }
    const std::string& codePage() const { return codePage_; }
    void setCodePage(std::string codePage) { codePage_ = std::move(codePage); }

    // Appends `text` and CR LF, creating the file (mode 0600) when it does
    // not exist. A CR or LF inside `text` is written as "\r" or "\n", so
    // that one entry stays one line whatever values it carries.
    // A character the code page cannot hold is written as "<U+XXXX>" and a
    // byte that is not UTF-8 as "<0xXX>", so the entry is never lost. Throws
    // qs::Error when the file cannot be opened or written (no retry). Does
    // nothing when LogFile is empty.
    void WriteLog(std::string_view text) const;

  private:
    std::filesystem::path logFile_;
    std::string codePage_ = kDefaultCodePage;
};

// Start-up trimming: a log of more than kLogMaxLines lines loses its first
// kLogTrimLines lines and the rest is written back atomically (100001 lines
// become 90000). A missing file is left alone. Returns true when the file
// was cut. Throws qs::Error when the file cannot be read or replaced.
inline constexpr std::size_t kLogMaxLines = 100000;
inline constexpr std::size_t kLogTrimLines = 10001;
bool TrimLogFile(const std::filesystem::path& file, std::size_t maxLines = kLogMaxLines,
                 std::size_t trimLines = kLogTrimLines);

// CR as the two characters "\r" and LF as "\n".
std::string EscapeLineBreaks(std::string_view text);

// The log text in the code page, substituting what the code page cannot
// hold as WriteLog describes. Exposed for tests.
std::string encodeLogText(std::string_view utf8, const std::string& codePage = kDefaultCodePage);

}  // namespace qs
