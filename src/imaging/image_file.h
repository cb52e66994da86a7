// Page image files: load by content, save by extension.
//
// The file's first bytes decide the reader (TIFF, JPEG or PNG), whatever its
// name says; the extension of the target decides the writer: ".tif" and
// ".tiff" TIFF (see tiff_codec.h for the compression per pixel format),
// ".jpg" and ".jpeg" baseline JPEG, ".png" PNG; letter case does not matter.
// Files are replaced atomically, so a failed save leaves the old file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/page_image.h"
#include "imaging/tiff_codec.h"

namespace qs {

enum class ImageFileType { Unknown, Tiff, Jpeg, Png };

ImageFileType detectImageType(const std::uint8_t* data, std::size_t size);

// One page of a file as the readers see it.
struct ImagePageInfo {
    int width = 0, height = 0;
    int xDpi = 0, yDpi = 0;
    PixelFormat format = PixelFormat::Rgb24;
    std::string compression;  // "G4", "JPEG", "PackBits", ... ("JPEG"/"PNG" for those files)
};

struct ImageSaveOptions {
    int jpegQuality = 50;  // JPEG files and JPEG inside TIFF
    TiffCompression tiffCompression = TiffCompression::Auto;
};

// All throw qs::Error with the file name and the reason.
std::vector<ImagePageInfo> imageFileInfo(const std::filesystem::path& file);
int imagePageCount(const std::filesystem::path& file);
PageImage loadImage(const std::filesystem::path& file, int pageIndex = 0);
PageImage decodeImage(const std::uint8_t* data, std::size_t size, int pageIndex, std::string_view name);

// The page encoded as the extension (".tif", ".jpg", ".png", ...) asks.
std::vector<std::uint8_t> encodeImage(const PageImage& page, std::string_view extension,
                                      const ImageSaveOptions& options = {});
void saveImage(const std::filesystem::path& file, const PageImage& page,
               const ImageSaveOptions& options = {});

}  // namespace qs
