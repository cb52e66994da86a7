// The browser's native-messaging channel: every message, in either
// direction, is a 32-bit length in the machine's own byte order followed by
// that many bytes of UTF-8 JSON. The browser starts the host with its
// standard input and output connected to the extension.
//
// NativeMessageDecoder takes the bytes as they arrive (in any pieces) and
// hands out whole messages; FrameNativeMessage makes the bytes of one
// outgoing message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs::host {

// Largest message accepted from the browser. Browsers send at most 64 MiB to
// a host; a length above that means the stream is not a native-messaging
// channel (or is damaged), and reading on would only allocate garbage.
inline constexpr std::uint32_t kMaxIncomingMessage = 64u * 1024u * 1024u;
// Largest message a host may send to the browser (1 MiB).
inline constexpr std::size_t kMaxOutgoingMessage = 1024u * 1024u;

class NativeMessageDecoder {
  public:
    // Appends bytes and moves every complete message to `messages`. False
    // when the stream is broken (a length above kMaxIncomingMessage);
    // `error` then says why, and the decoder accepts nothing more.
    bool feed(const char* data, std::size_t size, std::vector<std::string>& messages, std::string& error);
    // Bytes of an unfinished message still waiting for the rest.
    std::size_t pending() const { return buffer_.size(); }
    bool broken() const { return broken_; }

  private:
    std::string buffer_;
    bool broken_ = false;
};

// The length prefix and the JSON text. Throws std::length_error when the
// text is longer than kMaxOutgoingMessage.
std::string FrameNativeMessage(std::string_view json);

}  // namespace qs::host
