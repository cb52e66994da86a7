// Baseline JPEG files on libjpeg(-turbo).
//
// Reading gives 8-bit grey for one-component files and 24-bit colour for
// everything else (CMYK and YCCK included); the JFIF density becomes the
// resolution (dots per centimetre converted, no unit -> kDefaultDpi). A file
// whose entropy-coded data ends early or is corrupt is an error, not a page
// with a grey bottom.
//
// Writing takes 8-bit grey and 24-bit colour as they are; 1-bit and 4-bit
// pages become grey, palette pages grey or colour (as their palette is),
// since JPEG holds only those two. The resolution goes into the JFIF
// density in dots per inch.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "imaging/page_image.h"

namespace qs {

bool looksLikeJpeg(const std::uint8_t* data, std::size_t size);
PageImage readJpeg(const std::uint8_t* data, std::size_t size, std::string_view name);
std::vector<std::uint8_t> encodeJpeg(const PageImage& page, int quality);

}  // namespace qs
