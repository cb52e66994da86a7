// Fuzzes the JSON messages a page sends to the host over native messaging
// (ParsePageMessage, on Qt's JSON reader) and the --set arguments
// (ParseSetArgument). Anything wrong must come back as qs::Error; what is
// accepted must hold only form events.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/host_messages.h"
#include "support/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const qs::host::PageMessage m = qs::host::ParsePageMessage(text);
        for (const std::string& e : m.events)
            if (!qs::host::IsFormEvent(e)) __builtin_trap();
        if (!m.hasSet && !m.properties.empty()) __builtin_trap();
        // What goes back to the page is JSON again.
        for (const auto& p : m.properties) (void)qs::host::PropertyErrorMessage(p.name, p.value);
    } catch (const qs::Error& e) {
        (void)qs::host::MessageErrorMessage(e.what());
    }
    try {
        (void)qs::host::ParseSetArgument(text);
    } catch (const qs::Error&) {
    }
    return 0;
}
