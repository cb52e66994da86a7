// Limits and helpers shared by the image readers.
//
// A damaged or hostile header can claim a huge page; every reader checks
// the claimed size against one limit before it allocates pixels, so a bad
// file ends in a clear error instead of an out-of-memory abort.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "imaging/page_image.h"

namespace qs {

// Largest decoded page, in bytes of pixel data (default 512 MiB: an A3 page
// at 1200 dpi in 24-bit colour still fits).
std::size_t maxDecodedImageBytes();
void setMaxDecodedImageBytes(std::size_t bytes);

// Resolution assumed when a file carries none (or only an aspect ratio).
inline constexpr int kDefaultDpi = 72;

// "cannot read "<name>": " — the start of every reader's error message.
std::string cannotRead(std::string_view name);

// Throws qs::Error (cannotRead(name) + what) when the size is not positive or
// the page would exceed maxDecodedImageBytes().
void checkDecodedSize(std::string_view name, std::string_view what, long long width, long long height,
                      PixelFormat format);

// Inch-based resolution from a value in dots per centimetre, rounded.
int dpiFromDotsPerCm(double dotsPerCm);

}  // namespace qs
