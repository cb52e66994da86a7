/*
 * Checks the JPEG and PNG codecs and the file functions that choose between formats. Pages are
 * encoded and read back, exactly for PNG and within a small tolerance for lossy JPEG. Inputs of
 * kinds the tests do not get from the project's own encoders are made with libjpeg and libpng
 * directly, so the readers also meet foreign files. Damaged data must end in an Error, and a
 * failed save must leave the disk as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "image_test_util.h"
#include "imaging/image_file.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"
#include "support/error.h"
#include "support/test_dir.h"

namespace qs {
namespace {

using testimg::Pixel;
using testimg::RandomPage;
using testimg::SamePage;
using ::testing::HasSubstr;

// Levels climb slowly from 30 to at most 228 (30 + 159 + 39), with no sharp edges, so JPEG loss
// stays small enough for a tight tolerance. In colour, red rises while blue falls, which would
// expose swapped channels.
PageImage smoothPicture(int w, int h, PixelFormat format, int dpi) {
    PageImage p(w, h, format, dpi, dpi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto v = static_cast<std::uint32_t>(30 + x * 160 / w + y * 40 / h);
            testimg::SetPixel(p, x, y,
                              format == PixelFormat::Rgb24 ? (v << 16) | (200u << 8) | (255 - v) : v);
        }
    return p;
}

// Works on the raw bytes using the size of a, so b must hold at least as many; callers need pages
// of the same shape.
int maxDifference(const PageImage& a, const PageImage& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.data().size(); ++i)
        worst = std::max(worst, std::abs(a.data()[i] - b.data()[i]));
    return worst;
}

// A truncated copy of bytes.
std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(JpegCodecTest, RoundTripKeepsPictureAndResolution) {
    for (PixelFormat format : {PixelFormat::Grey8, PixelFormat::Rgb24}) {
        SCOPED_TRACE(pixelFormatName(format));
        PageImage page = smoothPicture(90, 61, format, 200);
        auto bytes = encodeJpeg(page, 90);
        PageImage back = readJpeg(bytes.data(), bytes.size(), "p.jpg");
        ASSERT_EQ(back.format(), format);
        ASSERT_EQ(back.width(), 90);
        EXPECT_EQ(back.xDpi(), 200);
        EXPECT_EQ(back.yDpi(), 200);
        EXPECT_LE(maxDifference(back, page), 8);
    }
    // Pages JPEG cannot hold are converted: 1-bit to grey.
    PageImage bw(16, 4, PixelFormat::Bw1);
    testimg::Fill(bw, 1);
    auto bytes = encodeJpeg(bw, 80);
    PageImage back = readJpeg(bytes.data(), bytes.size(), "bw.jpg");
    EXPECT_EQ(back.format(), PixelFormat::Grey8);
    EXPECT_GE(back.row(2)[5], 250);
}

TEST(JpegCodecTest, ReadsCmykAndDensityInCentimetres) {
    // Written with libjpeg directly: a 4x2 CMYK picture, density 118 dots/cm.
    // libjpeg adds an Adobe marker, so the samples follow Adobe's inverted
    // convention (255 = no ink), as Photoshop's CMYK files do.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null, libjpeg allocates the buffer itself and the caller must free it. Pointer and
    // size are final only after jpeg_finish_compress, so the bytes are copied after that.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 4;
    c.image_height = 2;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that is set first. They also reset the density and
    // turn the JFIF header off for CMYK, so the overrides have to follow; without that header the
    // density would not be stored.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    c.write_JFIF_header = TRUE;
    // Unit 2 means dots per centimetre: 118 * 2.54 = 299.7, which the reader must round to 300.
    c.density_unit = 2;
    c.X_density = c.Y_density = 118;
    jpeg_start_compress(&c, TRUE);
    std::uint8_t row[16];
    for (int i = 0; i < 4; ++i)
        row[4 * i] = 255, row[4 * i + 1] = 0, row[4 * i + 2] = 0, row[4 * i + 3] = 255;  // red
    for (int y = 0; y < 2; ++y) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);

    PageImage p = readJpeg(bytes.data(), bytes.size(), "cmyk.jpg");
    EXPECT_EQ(p.format(), PixelFormat::Rgb24);
    EXPECT_EQ(p.xDpi(), 300);
    const std::uint8_t* px = p.row(1) + 3;
    EXPECT_GE(px[0], 245);
    EXPECT_LE(px[1], 10);
    EXPECT_LE(px[2], 10);
}

TEST(PngCodecTest, RoundTripsArePixelExact) {
    unsigned variant = 20;
    for (PixelFormat format :
         {PixelFormat::Bw1, PixelFormat::Grey8, PixelFormat::Palette8, PixelFormat::Rgb24}) {
        SCOPED_TRACE(pixelFormatName(format));
        PageImage page = RandomPage(37, 23, format, variant++, 300);
        auto bytes = encodePng(page);
        // SamePage compares the resolution too. PNG stores whole pixels per metre, so 300 dpi
        // becomes 11811 and comes back as 299.9994; the reader has to round, not truncate.
        EXPECT_TRUE(SamePage(readPng(bytes.data(), bytes.size(), "p.png"), page));
    }
    // Formats the reader widens: 4-bit grey comes back as 8-bit levels.
    PageImage grey4 = RandomPage(9, 3, PixelFormat::Grey4, 3, 150);
    auto bytes = encodePng(grey4);
    PageImage back = readPng(bytes.data(), bytes.size(), "g4.png");
    ASSERT_EQ(back.format(), PixelFormat::Grey8);
    // Multiplying by 17 spreads 0 to 15 over the full range: 15 gives 255 and 10 gives 170.
    for (int x = 0; x < 9; ++x) EXPECT_EQ(Pixel(back, x, 2), Pixel(grey4, x, 2) * 17);
    EXPECT_EQ(back.xDpi(), 150);
}

std::vector<std::uint8_t> simplePng(png_uint_32 format, int w, int h,
                                    const std::vector<std::uint8_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    png_alloc_size_t size = 0;
    // The first call has no buffer and only reports the size needed; the second writes the file.
    // The row stride of 0 tells libpng that the rows are tightly packed.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST(PngCodecTest, AlphaIsFlattenedOnWhiteAndSixteenBitsReduced) {
    // 8-bit RGBA: opaque blue, half-transparent black, fully transparent.
    auto rgba = simplePng(PNG_FORMAT_RGBA, 3, 1, {0, 0, 255, 255, 0, 0, 0, 128, 9, 9, 9, 0});
    PageImage p = readPng(rgba.data(), rgba.size(), "a.png");
    ASSERT_EQ(p.format(), PixelFormat::Rgb24);
    EXPECT_EQ(Pixel(p, 0, 0), 0x0000FFu);
    // Black at alpha 128 lets 255 - 128 = 127 of the white through, which is 0x7F in each channel.
    EXPECT_EQ(Pixel(p, 1, 0), 0x7F7F7Fu);
    EXPECT_EQ(Pixel(p, 2, 0), 0xFFFFFFu);
    EXPECT_EQ(p.xDpi(), 72);  // no pHYs

    // Grey + alpha stays grey.
    auto ga = simplePng(PNG_FORMAT_GA, 2, 1, {0, 255, 0, 0});
    PageImage g = readPng(ga.data(), ga.size(), "ga.png");
    ASSERT_EQ(g.format(), PixelFormat::Grey8);
    EXPECT_EQ(g.row(0)[0], 0);
    EXPECT_EQ(g.row(0)[1], 255);

    // 16-bit linear grey: reduced to 8 bits.
    std::vector<std::uint8_t> sixteen(4);
    // libpng takes 16-bit samples in the machine's own byte order, hence the plain copy. The two
    // extremes map to 0 and 255 whatever the conversion curve.
    std::uint16_t levels[2] = {0, 65535};
    std::memcpy(sixteen.data(), levels, 4);
    auto g16 = simplePng(PNG_FORMAT_LINEAR_Y, 2, 1, sixteen);
    PageImage r = readPng(g16.data(), g16.size(), "g16.png");
    ASSERT_EQ(r.format(), PixelFormat::Grey8);
    EXPECT_EQ(r.row(0)[0], 0);
    EXPECT_EQ(r.row(0)[1], 255);
}

TEST(CodecErrorsTest, TruncatedAndCorruptJpegAndPngGiveErrors) {
    PageImage page = smoothPicture(64, 48, PixelFormat::Rgb24, 300);
    const auto jpeg = encodeJpeg(page, 80);
    const auto png = encodePng(RandomPage(64, 48, PixelFormat::Rgb24, 9));
    struct Case {
        const std::vector<std::uint8_t>* file;
        const char* name;
    };
    for (Case c : {Case{&jpeg, "x.jpg"}, Case{&png, "x.png"}}) {
        // The cuts fall in the header, in the middle and just before the end. libjpeg by itself
        // only warns when data ends early and fills in the rest, so the reader has to turn that
        // into an error.
        for (std::size_t n : {std::size_t{10}, c.file->size() / 2, c.file->size() - 20}) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(n));
            auto bytes = cut(*c.file, n);
            try {
                decodeImage(bytes.data(), bytes.size(), 0, c.name);
                ADD_FAILURE() << "a truncated file was read";
            } catch (const Error& e) {
                EXPECT_THAT(e.what(), HasSubstr(std::string("cannot read \"") + c.name + "\": "));
                EXPECT_THAT(e.what(), HasSubstr("damaged"));
            }
        }
        std::mt19937 rng(4);
        for (int round = 0; round < 200; ++round) {
            std::vector<std::uint8_t> bytes = *c.file;
            for (int k = 0; k < 5; ++k) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
            // Changed bytes may still decode, so both a page and an Error are accepted; a crash or
            // another exception type fails the test.
            try {
                decodeImage(bytes.data(), bytes.size(), 0, c.name);
            } catch (const Error&) {
            }
        }
    }
}

TEST(ImageFileTest, LoadsByContentAndSavesByExtension) {
    test::TempDir dir;
    PageImage bw = RandomPage(37, 23, PixelFormat::Bw1, 1, 300);
    PageImage colour = smoothPicture(40, 30, PixelFormat::Rgb24, 200);

    saveImage(dir / "a.TIF", bw);
    saveImage(dir / "b.jpg", colour, {90, TiffCompression::Auto});
    saveImage(dir / "c.png", colour);
    EXPECT_TRUE(SamePage(loadImage(dir / "a.TIF"), bw));
    EXPECT_LE(maxDifference(loadImage(dir / "b.jpg"), colour), 8);
    EXPECT_TRUE(SamePage(loadImage(dir / "c.png"), colour));

    // The content decides, not the name.
    std::filesystem::copy_file(dir / "c.png", dir / "png-named.tif");
    EXPECT_TRUE(SamePage(loadImage(dir / "png-named.tif"), colour));

    auto info = imageFileInfo(dir / "a.TIF");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].compression, "G4");
    EXPECT_EQ(info[0].format, PixelFormat::Bw1);
    EXPECT_EQ(imagePageCount(dir / "b.jpg"), 1);

    // An unknown extension must be refused by name before anything is created, which the exists
    // check below confirms.
    try {
        saveImage(dir / "d.bmp", bw);
        FAIL() << "saved a .bmp";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("d.bmp"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "d.bmp"));
    try {
        loadImage(dir / "missing.tif");
        FAIL() << "loaded a missing file";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("does not exist"));
    }
    test::writeBytes(dir / "text.tif", "hello, not an image");
    EXPECT_THROW(loadImage(dir / "text.tif"), Error);
    // Page indexes start at 0, so 1 asks for a second page that a JPEG does not have.
    EXPECT_THROW(loadImage(dir / "b.jpg", 1), Error);
}

TEST(ImageFileTest, FailedSaveKeepsTheOldFile) {
    test::TempDir dir;
    PageImage bw = RandomPage(16, 16, PixelFormat::Bw1, 2);
    saveImage(dir / "p.tif", bw);
    std::string before = test::readBytes(dir / "p.tif");
    // An empty page cannot be saved, and the error has to come without the existing file being
    // emptied or replaced.
    EXPECT_THROW(saveImage(dir / "p.tif", PageImage()), Error);
    EXPECT_EQ(test::readBytes(dir / "p.tif"), before);
}

}  // namespace
}  // namespace qs
