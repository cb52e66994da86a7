/*
 * Holds one process-wide byte limit and tests claimed image sizes against it, throwing errors that
 * share one opening text.
 */
#include "imaging/codec_limits.h"

#include <atomic>
#include <cmath>

#include "support/error.h"

namespace qs {

namespace {
// Atomic, so one thread may change the limit while others are checking sizes.
std::atomic<std::size_t> gMaxBytes{std::size_t{512} << 20};
}

std::size_t maxDecodedImageBytes() {
    return gMaxBytes.load();
}
void setMaxDecodedImageBytes(std::size_t bytes) {
    gMaxBytes.store(bytes);
}

std::string cannotRead(std::string_view name) {
    return "cannot read \"" + std::string(name) + "\": ";
}

void checkDecodedSize(std::string_view name, std::string_view what, long long width, long long height,
                      PixelFormat format) {
    if (width <= 0 || height <= 0)
        throw Error(cannotRead(name) + std::string(what) + " has no pixels (" + std::to_string(width) + "x" +
                    std::to_string(height) + ")");
    constexpr long long kMaxSide = 1 << 20;
    // Rounds each row up to whole bytes: 10 pixels at 1 bit give 17 / 8 = 2.
    long long rowBytes = (width * bitsPerPixel(format) + 7) / 8;
    // The side tests come first, so the product is formed only for sides up to 1048576 and cannot
    // overflow.
    if (width > kMaxSide || height > kMaxSide ||
        static_cast<unsigned long long>(rowBytes) * static_cast<unsigned long long>(height) >
            maxDecodedImageBytes())
        throw Error(cannotRead(name) + std::string(what) + " is too large (" + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels)");
}

// For example, 118.11 gives 299.9994, rounded to 300; truncation would give 299.
int dpiFromDotsPerCm(double dotsPerCm) {
    return static_cast<int>(std::lround(dotsPerCm * 2.54));
}

}  // namespace qs
