// TIFF pages: reading any page of a (multi-page) file, writing pages the
// way the case store keeps them.
//
// Reading covers the strip and tile layouts with G4, G3, LZW, PackBits,
// JPEG, Deflate or no compression. 1, 4 and 8 bit grey or palette pages
// and 8-bit RGB/YCbCr pages are decoded into their own pixel format; a
// min-is-white page is turned around so that its palette is {black, white}
// (for 1 bit: pixel value 1 is white, as in a scan). Anything else (16 bit,
// CMYK, alpha, separate planes) goes through libtiff's RGBA reader and
// comes out as 24-bit colour (8-bit grey for grey sources), flattened on
// white. Resolutions in dots per centimetre are converted to dots per inch.
//
// Writing, by default (TiffCompression::Auto): 1 bit as CCITT Group 4 with
// PhotometricInterpretation 0 (min-is-white; bits are inverted as needed so
// the stored page looks right), 8-bit grey and 24-bit colour as JPEG with
// RowsPerStrip 8 (colour as YCbCr without subsampling, which 8-row strips
// need, fed with RGB rows), 4-bit and palette
// pages with PackBits. Every page carries X/Y resolution in inches.
//
// libtiff's messages are routed per handle into the thrown qs::Error; a
// damaged file never reaches stderr or aborts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/page_image.h"

namespace qs {

enum class TiffCompression { Auto, None, PackBits, Lzw, G3, G4, Jpeg };

struct TiffWriteOptions {
    TiffCompression compression = TiffCompression::Auto;
    int jpegQuality = 50;  // 1..100, for JPEG compression
};

// What a page's directory says, without decoding its pixels.
struct TiffPageInfo {
    int width = 0, height = 0;
    int xDpi = 0, yDpi = 0;
    PixelFormat format = PixelFormat::Rgb24;  // the format readTiffPage returns
    int compression = 1;                      // the TIFF Compression tag
    int photometric = 0;                      // the TIFF PhotometricInterpretation tag
    int rowsPerStrip = 0;                     // 0 for tiled pages
};

// Name of a TIFF compression code for messages ("G4", "JPEG", "LZW", ...).
std::string tiffCompressionName(int compression);

// `name` only serves the error messages. All throw qs::Error on damaged or
// unsupported input.
bool looksLikeTiff(const std::uint8_t* data, std::size_t size);
int tiffPageCount(const std::uint8_t* data, std::size_t size, std::string_view name);
std::vector<TiffPageInfo> tiffPageInfos(const std::uint8_t* data, std::size_t size, std::string_view name);
PageImage readTiffPage(const std::uint8_t* data, std::size_t size, int pageIndex, std::string_view name);
std::vector<PageImage> readTiffPages(const std::uint8_t* data, std::size_t size, std::string_view name);

// One page as a complete TIFF file in memory.
std::vector<std::uint8_t> encodeTiff(const PageImage& page, const TiffWriteOptions& options = {});

// Builds a multi-page TIFF in memory, optionally starting from an existing
// file whose pages are kept (append).
class TiffWriter {
  public:
    TiffWriter();
    explicit TiffWriter(std::vector<std::uint8_t> existingFile);
    ~TiffWriter();
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    void addPage(const PageImage& page, const TiffWriteOptions& options = {});
    int pageCount() const { return pages_; }
    // Completes the file and hands over its bytes; the writer is then spent.
    std::vector<std::uint8_t> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
    int pages_ = 0;
};

// Appends a page to a TIFF file (creating it when missing), replacing the
// file atomically.
void appendTiffPage(const std::filesystem::path& file, const PageImage& page,
                    const TiffWriteOptions& options = {});

}  // namespace qs
