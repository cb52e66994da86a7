/*
 * Re-encodes a changed page in the format its file already holds and then replaces that file.
 * WritePageBack asks WriteBackFormatOf for the encoder and its options, encodes the page in memory
 * and writes last. The old file must still be in place when this starts, because both the type and
 * the TIFF compression are read from its bytes.
 */
#include "viewer/page_write_back.h"

#include <string>

#include "imaging/tiff_codec.h"
#include "support/atomic_file.h"
#include "support/error.h"

namespace qs {

namespace {

// TIFF Compression tag values.
constexpr int kTiffNone = 1, kTiffG3 = 3, kTiffG4 = 4, kTiffLzw = 5, kTiffOldJpeg = 6, kTiffJpeg = 7,
              kTiffAdobeDeflate = 8, kTiffPackBits = 32773, kTiffDeflate = 32946;

bool isByteColour(PixelFormat f) {
    return f == PixelFormat::Grey8 || f == PixelFormat::Rgb24;
}

// The writer's compression for a page of `format` that was stored with the
// TIFF code `code`; Auto where the old one does not fit the new pixels.
TiffCompression keepCompression(int code, PixelFormat format) {
    // The old code is kept only where the new pixels can carry it: a G4 page that comes back as
    // Grey8 gets Auto, since G3 and G4 encode 1-bit pixels only, and a JPEG page that comes back
    // as Bw1 gets Auto as well.
    switch (code) {
        case kTiffNone:
            return TiffCompression::None;
        case kTiffG3:
            return format == PixelFormat::Bw1 ? TiffCompression::G3 : TiffCompression::Auto;
        case kTiffG4:
            return format == PixelFormat::Bw1 ? TiffCompression::G4 : TiffCompression::Auto;
        case kTiffLzw:
        case kTiffAdobeDeflate:
        case kTiffDeflate:  // no Deflate writer: LZW keeps the page lossless
            return TiffCompression::Lzw;
        case kTiffPackBits:
            return TiffCompression::PackBits;
        case kTiffJpeg:
        case kTiffOldJpeg:
            return isByteColour(format) ? TiffCompression::Jpeg : TiffCompression::Auto;
        default:
            return TiffCompression::Auto;
    }
}

}  // namespace

WriteBackFormat WriteBackFormatOf(const std::filesystem::path& file, PixelFormat newFormat, int jpegQuality) {
    std::string bytes;
    if (!readFileBytes(file, bytes))
        throw Error("cannot write back " + file.string() + ": the file does not exist");
    // Points into `bytes`, which therefore has to stay alive and unchanged until the page infos
    // are read.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WriteBackFormat f;
    f.type = detectImageType(data, bytes.size());
    f.options.jpegQuality = jpegQuality;
    switch (f.type) {
        case ImageFileType::Tiff: {
            const std::vector<TiffPageInfo> pages = tiffPageInfos(data, bytes.size(), file.string());
            // A TIFF without pages is refused here too, so pages[0] below exists.
            if (pages.size() != 1)
                throw Error("cannot write back " + file.string() + ": the file holds " +
                            std::to_string(pages.size()) + " pages");
            f.extension = ".tif";
            f.options.tiffCompression = keepCompression(pages[0].compression, newFormat);
            break;
        }
        case ImageFileType::Jpeg:
            f.extension = ".jpg";
            break;
        case ImageFileType::Png:
            f.extension = ".png";
            break;
        case ImageFileType::Unknown:
            throw Error("cannot write back " + file.string() + ": not a TIFF, JPEG or PNG file");
    }
    return f;
}

void WritePageBack(const std::filesystem::path& file, const PageImage& page, int jpegQuality) {
    const WriteBackFormat f = WriteBackFormatOf(file, page.format(), jpegQuality);
    const std::vector<std::uint8_t> encoded = encodeImage(page, f.extension, f.options);
    // Encoding is finished by now, so an encoder error leaves the old file untouched.
    writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

}  // namespace qs
