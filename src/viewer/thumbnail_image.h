// Thumbnail images: a page file loaded and reduced to the strip's
// resolution (36 dpi: a 2480 x 3508 page at 300 dpi becomes 298 x 421).
//
// The size follows SetPageResolution exactly (round(W * dpi / xDpi) by
// round(H * dpi / yDpi), halves to even); the pixels are a display copy and
// are never written to a file:
// - 1-bit pages are reduced by area straight from the packed rows into
//   8-bit grey: every target pixel is the share of white among the source
//   pixels it covers (counted with popcount on 64-bit windows), so text stays
//   visible as grey instead of vanishing under a black/white threshold, and
//   a 300-dpi A4 page costs a few milliseconds.
// - JPEG files are decoded at the smallest DCT scale (1/2, 1/4, 1/8) that
//   still gives at least the target size, then reduced by area.
// - Everything else is decoded whole and reduced with SetPageResolution.
#pragma once

#include <filesystem>

#include "imaging/page_image.h"

namespace qs {

inline constexpr int kThumbnailDpi = 36;

// Size of a page reduced to `dpi` (as SetPageResolution computes it); at
// least 1 x 1. Throws qs::Error for a page without a resolution.
void ReducedSize(const PageImage& page, int dpi, int& width, int& height);

// A reduced display copy of `page` at `dpi` (1-bit pages become 8-bit grey).
// An empty page gives an empty image.
PageImage ReduceForThumbnail(const PageImage& page, int dpi = kThumbnailDpi);

// Loads the first page of an image file reduced to `dpi`. Throws qs::Error
// naming the file when it cannot be read or decoded.
PageImage LoadThumbnailImage(const std::filesystem::path& file, int dpi = kThumbnailDpi);

}  // namespace qs
