// ".dat" list files of the store.
#include "support/list_file.h"

#include <system_error>

#include "support/atomic_file.h"
#include "support/error.h"
#include "support/name_resolver.h"
#include "support/string_utils.h"

namespace qs {
namespace {

// Reading, writing and deleting all go through this, so they agree on one file whatever letter
// case the caller uses.
std::filesystem::path resolved(const std::filesystem::path& file) {
    return resolveName(file.parent_path(), file.filename().string());
}

std::string listText(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        // A line break inside an item would turn it into two items on the next read.
        if (line.find_first_of("\r\n") != std::string::npos) {
            // The message quotes at most 60 bytes of the item.
            throw Error("cannot write \"" + file.string() + "\": the item \"" + line.substr(0, 60) +
                        "\" contains a line break");
        }
    }
    return JoinLines(lines, "\r\n");
}

}  // namespace

// For "a\r\nb" the first break is at 2, the CR before it is dropped and "a" is kept. The next line
// starts at 3 and runs to the end. A closing line break adds no empty item, since `start` then
// equals the size.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text.substr(start, stop - start));
        start = next;
    }
    return lines;
}

std::vector<std::string> readList(const std::filesystem::path& file, const std::string& codePage) {
    std::string bytes;
    std::filesystem::path path = resolved(file);
    if (!readFileBytes(path, bytes)) return {};
    try {
        return splitLines(decodeFileText(bytes, codePage));
    } catch (const EncodingError& e) {
        throw EncodingError("cannot read \"" + path.string() + "\": " + e.what());
    }
}

void writeList(const std::filesystem::path& file, const std::vector<std::string>& lines,
               FileEncoding encoding, const std::string& codePage) {
    std::string bytes;
    try {
        // Joining and encoding finish before the file is touched, so a refused item or character
        // leaves the old list as it was. The line break error isn't an EncodingError and passes
        // the handler unchanged.
        bytes = encodeFileText(listText(file, lines), encoding, codePage);
    } catch (const EncodingError& e) {
        throw EncodingError("cannot write \"" + file.string() + "\": " + e.what());
    }
    writeFileAtomic(resolved(file), bytes);
}

void writeListOrRemove(const std::filesystem::path& file, const std::vector<std::string>& lines,
                       FileEncoding encoding, const std::string& codePage) {
    if (!lines.empty()) {
        writeList(file, lines, encoding, codePage);
        return;
    }
    std::filesystem::path path = resolved(file);
    std::error_code ec;
    // Removing a file that isn't there sets no error, so an empty list may be saved repeatedly.
    std::filesystem::remove(path, ec);
    if (ec) throw Error("cannot delete \"" + path.string() + "\": " + ec.message());
}

}  // namespace qs
