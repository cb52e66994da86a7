// Writing a changed page back over its file: the file's own format and
// compression, the session's JPEG quality, and files that must not be
// overwritten.
#include <gtest/gtest.h>

#include <fstream>

#include "imaging/image_file.h"
#include "imaging/image_test_util.h"
#include "imaging/page_ops.h"
#include "imaging/tiff_codec.h"
#include "support/error.h"
#include "support/test_dir.h"
#include "viewer/page_write_back.h"

namespace qs {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string instead of
// an error, so the result alone cannot tell a missing file from an empty one.
std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string AsString(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

TEST(PageWriteBack, RotatedPageKeepsItsFormatAndCompression) {
    // Each row is first encoded with encodeAs and stored, and must come back with
    // expectCompression. Row 007 puts JPEG bytes under a .tif name, so choosing the format by
    // extension would fail there.
    struct Case {
        const char* name;  // the file's name: the content decides, not the name
        PixelFormat format;
        const char* encodeAs;
        TiffCompression stored;
        const char* expectCompression;
    } cases[] = {
        {"001_bw.tif", PixelFormat::Bw1, ".tif", TiffCompression::G4, "G4"},
        {"002_bw.tif", PixelFormat::Bw1, ".tif", TiffCompression::PackBits, "PackBits"},
        {"003_grey.tif", PixelFormat::Grey8, ".tif", TiffCompression::Jpeg, "JPEG"},
        {"004_colour.tif", PixelFormat::Rgb24, ".tif", TiffCompression::Jpeg, "JPEG"},
        {"005_colour.tif", PixelFormat::Rgb24, ".tif", TiffCompression::Lzw, "LZW"},
        {"006_grey.jpg", PixelFormat::Grey8, ".jpg", TiffCompression::Auto, "JPEG"},
        {"007_named_tif.tif", PixelFormat::Rgb24, ".jpg", TiffCompression::Auto, "JPEG"},
        {"008_grey.png", PixelFormat::Grey8, ".png", TiffCompression::Auto, "PNG"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        // Neither value equals the 50 the file is first encoded with, so keeping the old quality
        // would show in the byte comparison of the JPEG rows.
        for (int quality : {30, 80}) {
            SCOPED_TRACE(testing::Message() << c.name << " quality " << quality);
            const auto file = dir / c.name;
            const PageImage original = testimg::RandomPage(48, 32, c.format, quality);
            const auto bytes = encodeImage(original, c.encodeAs, {50, c.stored});
            test::writeBytes(file, AsString(bytes));

            // The page is read back from the file first, so for JPEG rows the later comparisons
            // start from the decoded pixels, not from original.
            PageImage page = loadImage(file);
            rotate(page, 90);
            WritePageBack(file, page, quality);

            const auto info = imageFileInfo(file);
            ASSERT_EQ(info.size(), 1u);
            EXPECT_EQ(info[0].compression, c.expectCompression);
            EXPECT_EQ(info[0].format, c.format);
            // The 48 x 32 page turned by 90 degrees is 32 wide.
            EXPECT_EQ(info[0].width, 32);
            // Exactly what the encoder makes of the page at the session's quality.
            const WriteBackFormat f = WriteBackFormatOf(file, page.format(), quality);
            // f is worked out after the file was rewritten; it can still serve as the reference
            // because the compression was checked above.
            EXPECT_EQ(f.options.jpegQuality, quality);
            EXPECT_EQ(FileBytes(file), AsString(encodeImage(page, c.encodeAs, f.options)));
            if (c.format == PixelFormat::Bw1 || std::string(c.expectCompression) == "LZW" ||
                std::string(c.expectCompression) == "PNG") {
                EXPECT_EQ(loadImage(file).data(), page.data());  // lossless stays lossless
            }
        }
    }
}

TEST(PageWriteBack, RefusesFilesWhosePagesWouldBeLostAndKeepsThem) {
    test::TempDir dir;
    const PageImage bw = testimg::RandomPage(40, 30, PixelFormat::Bw1, 7);
    TiffWriter two;
    two.addPage(bw);
    two.addPage(bw);
    // Writing one page over this file would drop the second, so it has to be refused.
    test::writeBytes(dir / "two.tif", AsString(two.finish()));
    test::writeBytes(dir / "text.tif", "not an image");
    for (const char* name : {"two.tif", "text.tif", "missing.tif"}) {
        SCOPED_TRACE(name);
        const std::string before = FileBytes(dir / name);
        EXPECT_THROW(WritePageBack(dir / name, bw, 50), Error);
        // For missing.tif both reads give an empty string, so this would pass even if an empty
        // file had been created; the exists check after the loop covers that.
        EXPECT_EQ(FileBytes(dir / name), before);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.tif"));
}

}  // namespace
}  // namespace qs
