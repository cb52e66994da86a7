/*
 * Splits a byte stream into length-prefixed messages and frames outgoing ones. Between calls feed
 * keeps the unfinished tail in buffer_; one oversized length sets broken_, and later calls then
 * fail at once.
 */
#include "host/native_messaging.h"

#include <cstring>
#include <stdexcept>

namespace qs::host {

bool NativeMessageDecoder::feed(const char* data, std::size_t size, std::vector<std::string>& messages,
                                std::string& error) {
    if (broken_) {
        error = "the native-messaging stream is broken";
        return false;
    }
    buffer_.append(data, size);
    std::size_t pos = 0;
    while (buffer_.size() - pos >= sizeof(std::uint32_t)) {
        std::uint32_t length = 0;
        std::memcpy(&length, buffer_.data() + pos, sizeof length);  // native byte order
        // Tested before waiting for the body, so a bad length is never buffered for. Messages
        // already decoded in this call stay in `messages`.
        if (length > kMaxIncomingMessage) {
            broken_ = true;
            buffer_.clear();
            error = "native message of " + std::to_string(length) + " bytes is longer than the limit of " +
                    std::to_string(kMaxIncomingMessage) + " bytes";
            return false;
        }
        // With 10 bytes left and a length of 8, 6 < 8 stops the loop; the prefix stays buffered
        // and is read again.
        if (buffer_.size() - pos - sizeof length < length) break;
        messages.emplace_back(buffer_, pos + sizeof length, length);
        pos += sizeof length + length;
    }
    buffer_.erase(0, pos);
    return true;
}

std::string FrameNativeMessage(std::string_view json) {
    if (json.size() > kMaxOutgoingMessage)
        throw std::length_error("native message of " + std::to_string(json.size()) +
                                " bytes is longer than the browser accepts");
    // Lossless, as the limit above fits in 32 bits.
    const auto length = static_cast<std::uint32_t>(json.size());
    std::string out(sizeof length, '\0');
    std::memcpy(out.data(), &length, sizeof length);
    out.append(json);
    return out;
}

}  // namespace qs::host
