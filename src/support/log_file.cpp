// Log writing and start-up trimming.
//
// Each entry is one write(2) on a descriptor opened with O_APPEND, so lines
// from two processes sharing the log never interleave. Trimming reads the
// file once, finds the cut with memchr and writes the tail back through the
// atomic file writer: no per-line work beyond the newline scan.
#include "support/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/atomic_file.h"
#include "support/error.h"
#include "support/param_cipher.h"
#include "support/text.h"

namespace qs {
namespace {

std::string systemReason(int err) {
    return std::strerror(err);
}

}  // namespace

std::string LogLine(std::string_view caseId, std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d %H:%M:%S", &local);
    std::string line = stamp;
    line += "  caseNo=";
    line += caseId;
    line += "  ";
    return line;
}

std::string encodeLogText(std::string_view utf8, const std::string& codePage) {
    try {
        return encodeToCodePage(utf8, codePage);
    } catch (const EncodingError&) {
        // Slow path, only for a line that does not fit: convert character by
        // character and mark what cannot be converted.
    }
    std::string out;
    char mark[16];
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t codePoint = 0;
        const std::size_t len = Utf8SequenceLength(utf8, i, &codePoint);
        if (len == 0) {
            std::snprintf(mark, sizeof mark, "<0x%02X>", static_cast<unsigned char>(utf8[i]));
            out += mark;
            ++i;
            continue;
        }
        const std::string_view seq = utf8.substr(i, len);
        try {
            out += encodeToCodePage(seq, codePage);
        } catch (const EncodingError&) {
            std::snprintf(mark, sizeof mark, "<U+%04X>", static_cast<unsigned>(codePoint));
            out += mark;
        }
        i += len;
    }
    return out;
}

std::string EscapeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void TLogFile::WriteLog(std::string_view text) const {
    if (logFile_.empty()) return;
    std::string line = encodeLogText(EscapeLineBreaks(text), codePage_);
    line += "\r\n";
    // The log names cases and operators: readable by the owner alone.
    const int fd = ::open(logFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw Error("cannot open log file \"" + logFile_.string() + "\": " + systemReason(errno));
    }
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw Error("cannot write log file \"" + logFile_.string() + "\": " + systemReason(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        throw Error("cannot write log file \"" + logFile_.string() + "\": " + systemReason(errno));
    }
}

bool TrimLogFile(const std::filesystem::path& file, std::size_t maxLines, std::size_t trimLines) {
    std::string bytes;
    if (!readFileBytes(file, bytes)) return false;
    // Count lines only until the limit is passed, remembering where the
    // trimmed part ends. A last line without line break counts as a line.
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* cut = trimLines == 0 ? begin : nullptr;
    std::size_t lines = 0;
    for (const char* p = begin; p < end && (lines <= maxLines || lines < trimLines);) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        ++lines;
        p = nl ? nl + 1 : end;
        if (lines == trimLines) cut = p;
    }
    if (lines <= maxLines) return false;
    writeFileAtomic(
        file, std::string_view(bytes).substr(cut ? static_cast<std::size_t>(cut - begin) : bytes.size()));
    return true;
}

}  // namespace qs
