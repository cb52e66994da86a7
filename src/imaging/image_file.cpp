/*
 * Reads and writes page images in TIFF, JPEG and PNG by passing the work to one codec per format.
 * Reading goes by content: the whole file is loaded into memory, its type is detected from the
 * bytes, and the matching codec decodes or describes it. Writing goes by the file extension and
 * encodes fully in memory before the file is touched. Failures are reported as Error, and the
 * messages built here for a file name that file.
 */
#include "imaging/image_file.h"

#include <algorithm>
#include <cctype>

#include "imaging/codec_limits.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/text.h"

namespace qs {

namespace {

std::string fileBytes(const std::filesystem::path& file) {
    std::string bytes;
    bool found = false;
    try {
        // A missing file comes back as false and other failures as an Error. Both leave here as an
        // Error that starts with the same cannotRead text.
        found = readFileBytes(file, bytes);
    } catch (const Error& e) {
        throw Error(cannotRead(file.string()) + e.what());
    }
    if (!found) throw Error(cannotRead(file.string()) + "the file does not exist");
    return bytes;
}

// The pointer borrows the string's buffer, so the string must outlive its use and stay unchanged.
const std::uint8_t* u8(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Being noreturn, it can end functions that return a value without a return after it.
[[noreturn]] void notAnImage(std::string_view name) {
    throw Error(cannotRead(name) + "not a TIFF, JPEG or PNG file");
}

}  // namespace

ImageFileType detectImageType(const std::uint8_t* data, std::size_t size) {
    if (looksLikeTiff(data, size)) return ImageFileType::Tiff;
    if (looksLikeJpeg(data, size)) return ImageFileType::Jpeg;
    if (looksLikePng(data, size)) return ImageFileType::Png;
    return ImageFileType::Unknown;
}

PageImage decodeImage(const std::uint8_t* data, std::size_t size, int pageIndex, std::string_view name) {
    switch (detectImageType(data, size)) {
        case ImageFileType::Tiff:
            return readTiffPage(data, size, pageIndex, name);
        case ImageFileType::Jpeg:
        case ImageFileType::Png:
            // The index counts from 0 and the message from 1: index 1 in a PNG reports that page 2
            // was asked for. Negative indexes are refused here too.
            if (pageIndex != 0)
                throw Error(cannotRead(name) + "the file has 1 page, page " + std::to_string(pageIndex + 1) +
                            " was asked for");
            return detectImageType(data, size) == ImageFileType::Jpeg ? readJpeg(data, size, name)
                                                                      : readPng(data, size, name);
        case ImageFileType::Unknown:
            // Unknown leaves the switch and ends in notAnImage; there is no default, so compilers
            // can warn when a new type is not handled.
            break;
    }
    notAnImage(name);
}

PageImage loadImage(const std::filesystem::path& file, int pageIndex) {
    std::string bytes = fileBytes(file);
    return decodeImage(u8(bytes), bytes.size(), pageIndex, file.string());
}

int imagePageCount(const std::filesystem::path& file) {
    std::string bytes = fileBytes(file);
    switch (detectImageType(u8(bytes), bytes.size())) {
        case ImageFileType::Tiff:
            return tiffPageCount(u8(bytes), bytes.size(), file.string());
        case ImageFileType::Jpeg:
        case ImageFileType::Png:
            // Answered from the detected type alone, without decoding, so a damaged JPEG or PNG
            // also counts as one page.
            return 1;
        case ImageFileType::Unknown:
            break;
    }
    notAnImage(file.string());
}

std::vector<ImagePageInfo> imageFileInfo(const std::filesystem::path& file) {
    std::string bytes = fileBytes(file);
    const std::string name = file.string();
    std::vector<ImagePageInfo> infos;
    auto describe = [&](const PageImage& img, const char* compression) {
        infos.push_back({img.width(), img.height(), img.xDpi(), img.yDpi(), img.format(), compression});
    };
    switch (detectImageType(u8(bytes), bytes.size())) {
        case ImageFileType::Tiff:
            // TIFF pages are listed without decoding them here, while JPEG and PNG are decoded in
            // full to learn their size and resolution, so a damaged one throws.
            for (const TiffPageInfo& t : tiffPageInfos(u8(bytes), bytes.size(), name))
                infos.push_back(
                    {t.width, t.height, t.xDpi, t.yDpi, t.format, tiffCompressionName(t.compression)});
            return infos;
        case ImageFileType::Jpeg:
            describe(readJpeg(u8(bytes), bytes.size(), name), "JPEG");
            return infos;
        case ImageFileType::Png:
            describe(readPng(u8(bytes), bytes.size(), name), "PNG");
            return infos;
        case ImageFileType::Unknown:
            break;
    }
    notAnImage(name);
}

std::vector<std::uint8_t> encodeImage(const PageImage& page, std::string_view extension,
                                      const ImageSaveOptions& options) {
    // Case does not matter but the dot does: ".TIF" is accepted, "tif" is not.
    const std::string ext = AsciiLowered(extension);
    if (ext == ".tif" || ext == ".tiff")
        return encodeTiff(page, TiffWriteOptions{options.tiffCompression, options.jpegQuality});
    if (ext == ".jpg" || ext == ".jpeg") return encodeJpeg(page, options.jpegQuality);
    if (ext == ".png") return encodePng(page);
    throw Error("cannot write an image as \"" + std::string(extension) +
                "\": the extension must be .tif, .tiff, .jpg, .jpeg or .png");
}

void saveImage(const std::filesystem::path& file, const PageImage& page, const ImageSaveOptions& options) {
    std::vector<std::uint8_t> bytes;
    try {
        // Encoding comes first, so an unsupported extension or a codec error leaves an existing
        // file as it was. Errors of the write itself are not wrapped with the text below.
        bytes = encodeImage(page, file.extension().string(), options);
    } catch (const Error& e) {
        throw Error("cannot write \"" + file.string() + "\": " + e.what());
    }
    writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace qs
