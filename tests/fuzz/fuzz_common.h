// Shared set-up of the image reader fuzz targets: a small decode limit so
// that claimed sizes do not turn every run into a big allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/codec_limits.h"
#include "imaging/page_image.h"
#include "support/error.h"

namespace qs::fuzz {

inline void limitDecodeSize() {
    static const bool once = [] {
        setMaxDecodedImageBytes(std::size_t{64} << 20);
        return true;
    }();
    (void)once;
}

// Touches every byte of a decoded page so that a wrong size shows up under
// AddressSanitizer.
inline unsigned touch(const PageImage& page) {
    unsigned sum = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int i = 0; i < page.rowBytes(); ++i) sum += page.row(y)[i];
    return sum;
}

}  // namespace qs::fuzz
