// Fuzzes the XML tool on templates: parsed as text and loaded as a file
// (declared encodings converted), then walked, queried and written.
#include "fuzz_files.h"
#include "support/error.h"
#include "support/xml_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        qs::TXMLTool tool;
        if (size > 0 && data[0] & 1) {
            tool.LoadFromXML(text);
        } else {
            tool.LoadFromFile(qs::fuzz::writeInput("t.xml", data, size));
        }
        auto list = tool.ChildList("/");
        if (list && list->First()) {
            int n = 0;
            do {
                const std::string path = list->FullPath();
                (void)tool.NodeExists(path);
                auto inner = tool.ChildList(path);
                if (inner && inner->First()) (void)inner->Name();
            } while (list->Next() && ++n < 64);
        }
        (void)tool.NodeExists("/Form/Site[2]/@Name");
        (void)tool.XML();
    } catch (const qs::Error&) {
    }
    return 0;
}
