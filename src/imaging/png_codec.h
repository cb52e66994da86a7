// PNG files on libpng.
//
// Reading: 1-bit grey becomes a 1-bit page ({0: black, 1: white}); other
// grey depths 8-bit grey; palette files keep their palette (8 bit, one
// index a byte); RGB becomes 24-bit colour. 16-bit samples are reduced to
// 8 bits; an alpha channel or transparent colour is flattened on white. The
// pHYs chunk in pixels per metre becomes the resolution (else kDefaultDpi).
//
// Writing keeps the page's format (1-bit as 1-bit grey, 4-bit as 4-bit
// grey or palette, 8-bit grey, palette, RGB) and stores the resolution as pHYs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "imaging/page_image.h"

namespace qs {

bool looksLikePng(const std::uint8_t* data, std::size_t size);
PageImage readPng(const std::uint8_t* data, std::size_t size, std::string_view name);
std::vector<std::uint8_t> encodePng(const PageImage& page);

}  // namespace qs
