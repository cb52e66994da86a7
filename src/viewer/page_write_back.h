// Writing a changed page (rotated, deskewed) back over its own file, in the
// file's own format: the format comes from the file's content, not its name,
// and a TIFF page keeps its compression where the pixel format allows it
// (1-bit G4 stays G4; a grey or colour JPEG-in-TIFF page stays JPEG, at the
// session's JPEG quality; LZW, PackBits and uncompressed pages keep theirs).
// A JPEG file stays JPEG at the session's quality, a PNG file PNG.
//
// The file is replaced atomically. A file with more than one page is refused
// (its other pages would be lost), as is a file that is not an image.
#pragma once

#include <filesystem>

#include "imaging/image_file.h"
#include "imaging/page_image.h"

namespace qs {

// How the page would be written back over `file` (throws qs::Error when the
// file cannot be read, is not an image or has several pages).
struct WriteBackFormat {
    ImageFileType type = ImageFileType::Unknown;
    std::string extension;  // ".tif", ".jpg" or ".png": the encoder to use
    ImageSaveOptions options;
};
WriteBackFormat WriteBackFormatOf(const std::filesystem::path& file, PixelFormat newFormat, int jpegQuality);

// Writes `page` over `file` as described above; throws qs::Error naming the
// file when it cannot be written (the old file is then unchanged).
void WritePageBack(const std::filesystem::path& file, const PageImage& page, int jpegQuality);

}  // namespace qs
