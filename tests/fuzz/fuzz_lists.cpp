// Fuzzes list files in the store's code page (CP950, byte-order marks, line
// ends): decoding, splitting and reading as the store reads them.
#include "fuzz_files.h"
#include "support/codepage.h"
#include "support/error.h"
#include "support/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const std::string utf8 = qs::decodeFileText(bytes);
        (void)qs::splitLines(utf8);
        (void)qs::decodeFromCodePage(bytes);
    } catch (const qs::Error&) {
    }
    try {
        const std::vector<std::string> lines = qs::readList(qs::fuzz::writeInput("Context.dat", data, size));
        // What reads back must encode again (or be refused clearly).
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        (void)qs::encodeFileText(text, qs::FileEncoding::CodePage);
    } catch (const qs::Error&) {
    }
    return 0;
}
