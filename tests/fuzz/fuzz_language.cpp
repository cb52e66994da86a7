// Fuzzes the language file: the interface texts looked up through it.
#include "fuzz_files.h"
#include "settings/lookup_message.h"
#include "support/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qs::LanguageTexts texts;
    texts.SetFile(qs::fuzz::writeInput("Language.Lng", data, size), "zh_tw");
    try {
        for (const char* t : {"未配號", "資訊尚未下載完成,請稍候或重新進入", "Attach", ""})
            (void)texts.LookupMessage(t);
        (void)texts.Value("Caption.NewScanBtn");
    } catch (const qs::Error&) {
    }
    return 0;
}
