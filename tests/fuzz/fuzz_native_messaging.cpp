// Fuzzes the native-messaging frame decoder: the input fed in pieces whose
// sizes the first bytes choose; every message must come out whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/native_messaging.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t step = 1 + data[0] % 13;
    data += 1;
    size -= 1;
    qs::host::NativeMessageDecoder decoder;
    std::vector<std::string> messages;
    std::string error;
    std::size_t delivered = 0;
    for (std::size_t at = 0; at < size; at += step) {
        const std::size_t n = std::min(step, size - at);
        if (!decoder.feed(reinterpret_cast<const char*>(data) + at, n, messages, error)) break;
        delivered = at + n;
    }
    std::size_t framed = 0;
    for (const std::string& m : messages) framed += 4 + m.size();
    if (!decoder.broken() && framed + decoder.pending() != delivered) __builtin_trap();
    return 0;
}
