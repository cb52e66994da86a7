/*
 * Checks the TIFF encoder and reader against each other and against libtiff itself. Pages are
 * encoded in memory and read back, or reopened through libtiff to look at the stored tags and
 * bits. Layouts the encoder does not produce are written with libtiff first and then handed to the
 * reader. The damage tests start from valid files, cut or overwrite bytes or patch a directory
 * entry, and expect an Error whose message names the file. Page indexes passed to the reader count
 * from 0, while its messages count pages from 1.
 */
#include "imaging/tiff_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>
#include <fstream>
#include <iterator>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

#include "image_test_util.h"
#include "support/error.h"
#include "support/test_dir.h"

namespace qs {
namespace {

using testimg::Pixel;
using testimg::RandomPage;
using testimg::SamePage;
using ::testing::HasSubstr;

// Writes a TIFF with libtiff directly (for layouts our writer never makes)
// and returns its bytes. `tags` sets the fields; `rows` gives row y's bytes.
std::vector<std::uint8_t> rawTiff(const std::function<void(TIFF*)>& tags, int height,
                                  const std::function<std::vector<std::uint8_t>(int)>& rows) {
    test::TempDir dir;
    auto file = dir / "raw.tif";
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    // The fields must be set before the first scanline: libtiff fixes the row size and strip
    // layout from them when writing starts.
    tags(tif);
    for (int y = 0; y < height; ++y) {
        auto r = rows(y);
        EXPECT_GE(TIFFWriteScanline(tif, r.data(), static_cast<std::uint32_t>(y), 0), 0);
    }
    // Closing flushes the last strip and writes the directory, so the bytes are complete only
    // after this call and must not be read earlier.
    TIFFClose(tif);
    std::string s = test::readBytes(file);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Opens encoded bytes with libtiff for inspecting tags.
struct Inspect {
    // The directory is a member so that it lives as long as the open handle. The destructor body
    // closes the handle first, and dir is destroyed after that.
    test::TempDir dir;
    TIFF* tif = nullptr;
    explicit Inspect(const std::vector<std::uint8_t>& bytes) {
        test::writeBytes(dir / "x.tif", testimg::AsString(bytes));
        // TIFFOpen returns null when libtiff cannot open the bytes, so tests assert on tif before
        // they call get.
        tif = TIFFOpen((dir / "x.tif").c_str(), "r");
    }
    ~Inspect() {
        if (tif) TIFFClose(tif);
    }
    // T must be exactly the type libtiff uses for the tag, because TIFFGetField is variadic and
    // writes through the pointer unchecked: 16 bits for the compression, 32 bits for the rows per
    // strip, float for a resolution. The compiler does not notice a mismatch. A tag that is not
    // set fails the test and yields zero.
    template <class T>
    T get(ttag_t tag) {
        T v{};
        EXPECT_TRUE(TIFFGetField(tif, tag, &v)) << "tag " << tag;
        return v;
    }
};

// Sets entry `tag` of the first directory of a little-endian TIFF to one
// LONG value; returns false when the tag is not there.
bool patchTag(std::vector<std::uint8_t>& bytes, int tag, std::uint32_t value) {
    auto u16 = [&](std::size_t at) { return bytes[at] | (bytes[at + 1] << 8); };
    // Bytes 4 to 7 of the header hold the offset of the first directory, lowest byte first. The
    // top byte is widened before the shift so that it cannot run into the sign bit of an int.
    std::size_t ifd =
        bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<std::size_t>(bytes[7]) << 24);
    for (int e = 0; e < u16(ifd); ++e) {
        // A directory is a 2-byte entry count followed by 12-byte entries: tag (2), type (2),
        // count (4), value (4). With the directory at offset 8, entry 1 starts at 8 + 2 + 12 = 22.
        std::size_t at = ifd + 2 + 12 * static_cast<std::size_t>(e);
        if (u16(at) != tag) continue;
        // Replaces all of the entry but its tag: type 4 (LONG), count 1, then the value itself.
        // 1000000 is 0x000F4240 and is stored as 40 42 0F 00. An entry that used to point to an
        // array of values thus becomes a single inline value.
        const std::uint8_t entry[10] = {4,
                                        0,
                                        1,
                                        0,
                                        0,
                                        0,
                                        static_cast<std::uint8_t>(value),
                                        static_cast<std::uint8_t>(value >> 8),
                                        static_cast<std::uint8_t>(value >> 16),
                                        static_cast<std::uint8_t>(value >> 24)};
        std::copy(entry, entry + 10, bytes.begin() + static_cast<std::ptrdiff_t>(at + 2));
        return true;
    }
    return false;
}

PageImage readBack(const std::vector<std::uint8_t>& bytes, int page = 0) {
    return readTiffPage(bytes.data(), bytes.size(), page, "test.tif");
}

// A smooth picture: JPEG keeps it within a few levels.
PageImage gradient(int w, int h, PixelFormat format) {
    // The two resolutions differ so that a mix-up of x and y shows in the tests that read them
    // back.
    PageImage p(w, h, format, 300, 200);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Stays between 40 and 238, since the x part is at most 149 and the y part at most 49.
            // So 255 - v cannot wrap, and the levels keep clear of black and white. In colour, v =
            // 40 gives red 40, green 215, blue 128.
            auto v = static_cast<std::uint32_t>(40 + (x * 150) / w + (y * 50) / h);
            testimg::SetPixel(p, x, y,
                              format == PixelFormat::Rgb24 ? (v << 16) | ((255 - v) << 8) | 128u : v);
        }
    return p;
}

// Largest difference between bytes at the same position, which for colour means per channel. The
// loop runs over a's size, so b must hold at least as many bytes.
double maxDifference(const PageImage& a, const PageImage& b) {
    double worst = 0;
    for (std::size_t i = 0; i < a.data().size(); ++i)
        worst = std::max(worst, std::abs(double(a.data()[i]) - double(b.data()[i])));
    return worst;
}

TEST(TiffCodecTest, LosslessRoundTripsArePixelExact) {
    struct Case {
        PixelFormat format;
        TiffCompression compression;
        int expectedTag;
    };
    // The Auto rows pin the default choice: Group 4 for black-and-white, PackBits for 4-bit grey
    // and the palette formats. Auto for 8-bit grey and colour is left out because it picks JPEG,
    // which is not pixel exact; a later test covers it.
    const Case cases[] = {
        {PixelFormat::Bw1, TiffCompression::Auto, COMPRESSION_CCITTFAX4},
        {PixelFormat::Bw1, TiffCompression::G3, COMPRESSION_CCITTFAX3},
        {PixelFormat::Bw1, TiffCompression::PackBits, COMPRESSION_PACKBITS},
        {PixelFormat::Bw1, TiffCompression::Lzw, COMPRESSION_LZW},
        {PixelFormat::Grey4, TiffCompression::Auto, COMPRESSION_PACKBITS},
        {PixelFormat::Palette4, TiffCompression::Auto, COMPRESSION_PACKBITS},
        {PixelFormat::Palette8, TiffCompression::Auto, COMPRESSION_PACKBITS},
        {PixelFormat::Grey8, TiffCompression::Lzw, COMPRESSION_LZW},
        {PixelFormat::Grey8, TiffCompression::None, COMPRESSION_NONE},
        {PixelFormat::Rgb24, TiffCompression::Lzw, COMPRESSION_LZW},
        {PixelFormat::Rgb24, TiffCompression::PackBits, COMPRESSION_PACKBITS},
    };
    unsigned variant = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pixelFormatName(c.format)) + " compression " +
                     std::to_string(c.expectedTag));
        // The width of 37 leaves partly used bytes at the row ends: a 1-bit row needs 5 bytes with
        // 5 pixels in the last, a 4-bit row 19 bytes with one pixel in the last.
        PageImage page = RandomPage(37, 23, c.format, variant++);
        page.setResolution(300, 150);
        auto bytes = encodeTiff(page, {c.compression, 50});
        EXPECT_TRUE(SamePage(readBack(bytes), page));
        auto info = tiffPageInfos(bytes.data(), bytes.size(), "t");
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].compression, c.expectedTag);
        EXPECT_EQ(info[0].format, c.format);
    }
}

TEST(TiffCodecTest, BlackAndWhiteIsStoredMinIsWhiteGroup4WithBlackAsOne) {
    // A white page with one black pixel at (3, 1), in both palette orders.
    for (bool oneIsWhite : {true, false}) {
        SCOPED_TRACE(oneIsWhite ? "1 is white" : "1 is black");
        PageImage page(11, 5, PixelFormat::Bw1, 300, 300);
        // With the palette swapped and the indexes below swapped too, both rounds describe the
        // same picture, so the stored strip must come out the same.
        if (!oneIsWhite) page.palette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
        testimg::Fill(page, oneIsWhite ? 1 : 0);
        testimg::SetPixel(page, 3, 1, oneIsWhite ? 0 : 1);
        auto bytes = encodeTiff(page);

        Inspect t(bytes);
        ASSERT_TRUE(t.tif);
        EXPECT_EQ(t.get<std::uint16_t>(TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
        EXPECT_EQ(t.get<std::uint16_t>(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_MINISWHITE);
        std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(t.tif)));
        ASSERT_GT(TIFFReadEncodedStrip(t.tif, 0, strip.data(), -1), 0);
        // 11 pixels at 1 bit take 2 bytes per row. The loop expects all five rows in strip 0.
        // Pixel (3, 1) is in byte 1 * 2 + 0 = 2, shifted by 7 - 3 = 4, which is bit 0x10.
        const int stride = 2;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 11; ++x) {
                int stored = (strip[y * stride + x / 8] >> (7 - x % 8)) & 1;
                EXPECT_EQ(stored, x == 3 && y == 1 ? 1 : 0) << x << "," << y;
            }

        // Read back in the scan's convention: {0 black, 1 white}.
        PageImage back = readBack(bytes);
        // The reader normalises the palette, so black is index 0 even in the round where the page
        // was written with black as 1.
        EXPECT_EQ(back.palette(), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
        EXPECT_EQ(Pixel(back, 3, 1), 0u);
        EXPECT_EQ(Pixel(back, 4, 1), 1u);
    }
}

TEST(TiffCodecTest, GreyAndColourAreJpegWithRowsPerStripEightAndResolutionTags) {
    for (PixelFormat format : {PixelFormat::Grey8, PixelFormat::Rgb24}) {
        SCOPED_TRACE(pixelFormatName(format));
        // 45 rows at 8 per strip make six strips, the last with 5 rows, so a short final strip is
        // covered as well.
        PageImage page = gradient(120, 45, format);
        auto bytes = encodeTiff(page, {TiffCompression::Auto, 75});
        {
            Inspect t(bytes);
            ASSERT_TRUE(t.tif);
            EXPECT_EQ(t.get<std::uint16_t>(TIFFTAG_COMPRESSION), COMPRESSION_JPEG);
            EXPECT_EQ(t.get<std::uint32_t>(TIFFTAG_ROWSPERSTRIP), 8u);
            EXPECT_EQ(t.get<std::uint16_t>(TIFFTAG_PHOTOMETRIC),
                      format == PixelFormat::Rgb24 ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK);
            EXPECT_FLOAT_EQ(t.get<float>(TIFFTAG_XRESOLUTION), 300.0f);
            EXPECT_FLOAT_EQ(t.get<float>(TIFFTAG_YRESOLUTION), 200.0f);
            EXPECT_EQ(t.get<std::uint16_t>(TIFFTAG_RESOLUTIONUNIT), RESUNIT_INCH);
        }
        PageImage back = readBack(bytes);
        ASSERT_EQ(back.format(), format);
        EXPECT_EQ(back.xDpi(), 300);
        EXPECT_EQ(back.yDpi(), 200);
        // JPEG is lossy and colour also passes through YCbCr, so a tolerance of 12 levels per byte
        // replaces the exact comparison used for the lossless formats.
        EXPECT_LE(maxDifference(back, page), 12.0);
    }
    // The quality reaches the encoder: lower quality, smaller file.
    PageImage noisy = RandomPage(64, 64, PixelFormat::Grey8, 7);
    EXPECT_LT(encodeTiff(noisy, {TiffCompression::Jpeg, 10}).size(),
              encodeTiff(noisy, {TiffCompression::Jpeg, 95}).size());
}

TEST(TiffCodecTest, ReadsLayoutsOtherWritersMake) {
    // Sets the fields these layouts share. No compression is named, so libtiff stores the rows as
    // given and the bytes in each case are the bytes in the file.
    auto common = [](TIFF* t, int w, int h, int bps, int spp, int photometric) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    };
    {
        SCOPED_TRACE("1-bit min-is-black, resolution in centimetres");
        auto bytes = rawTiff(
            [&](TIFF* t) {
                common(t, 10, 2, 1, 1, PHOTOMETRIC_MINISBLACK);
                // 118.11 per cm * 2.54 = 299.9994 and 78.74 * 2.54 = 199.9996, so the reader has
                // to round: truncating would give 299 and 199.
                TIFFSetField(t, TIFFTAG_XRESOLUTION, 118.11);
                TIFFSetField(t, TIFFTAG_YRESOLUTION, 78.74);
                TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
            },
            2,
            [](int y) {
                return std::vector<std::uint8_t>{static_cast<std::uint8_t>(y ? 0x0F : 0xF0), 0x40};
            });
        PageImage p = readBack(bytes);
        EXPECT_EQ(p.format(), PixelFormat::Bw1);
        EXPECT_EQ(p.xDpi(), 300);
        EXPECT_EQ(p.yDpi(), 200);
        EXPECT_TRUE(p.oneIsWhite());
        EXPECT_EQ(p.row(0)[0], 0xF0);
        EXPECT_EQ(p.row(0)[1], 0x40);  // set bit at x 9 kept (min-is-black: 1 is white)
    }
    {
        SCOPED_TRACE("8-bit min-is-white without resolution");
        auto bytes = rawTiff([&](TIFF* t) { common(t, 3, 1, 8, 1, PHOTOMETRIC_MINISWHITE); }, 1,
                             [](int) {
                                 return std::vector<std::uint8_t>{0, 100, 255};
                             });
        PageImage p = readBack(bytes);
        EXPECT_EQ(p.format(), PixelFormat::Grey8);
        // A file without resolution tags is reported as 72 dpi.
        EXPECT_EQ(p.xDpi(), 72);
        // Min-is-white samples are inverted to the page's convention: 0 becomes 255, 100 becomes
        // 155, 255 becomes 0.
        EXPECT_EQ((std::vector<std::uint8_t>(p.row(0), p.row(0) + 3)),
                  (std::vector<std::uint8_t>{255, 155, 0}));
    }
    {
        SCOPED_TRACE("16-bit grey goes through the RGBA reader");
        auto bytes = rawTiff([&](TIFF* t) { common(t, 2, 1, 16, 1, PHOTOMETRIC_MINISBLACK); }, 1,
                             [](int) {
                                 // Two samples, 0x0000 and 0xFFFF. Both bytes of a sample are
                                 // equal, so the result does not depend on the byte order of the
                                 // file.
                                 return std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0xFF};
                             });
        PageImage p = readBack(bytes);
        EXPECT_EQ(p.format(), PixelFormat::Grey8);
        EXPECT_EQ(p.row(0)[0], 0);
        EXPECT_EQ(p.row(0)[1], 255);
    }
    {
        SCOPED_TRACE("RGBA is flattened on white");
        auto bytes = rawTiff(
            [&](TIFF* t) {
                common(t, 2, 1, 8, 4, PHOTOMETRIC_RGB);
                // Declares the fourth sample as alpha. The second pixel is black with alpha 0, so
                // a reader that dropped the alpha would return black instead of white.
                std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
                TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
            },
            1, [](int) { return std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}; });
        PageImage p = readBack(bytes);
        EXPECT_EQ(p.format(), PixelFormat::Rgb24);
        EXPECT_EQ(Pixel(p, 0, 0), 0xFF0000u);  // opaque red
        EXPECT_EQ(Pixel(p, 1, 0), 0xFFFFFFu);  // transparent -> white
    }
}

TEST(TiffCodecTest, ReadsTiledPages) {
    PageImage page = RandomPage(37, 23, PixelFormat::Grey8, 11);
    test::TempDir dir;
    TIFF* t = TIFFOpen((dir / "tiled.tif").c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 37);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 23);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    std::vector<std::uint8_t> tile(256);
    // 16 x 16 tiles over 37 x 23 pixels give three columns and two rows. The last column uses 5 of
    // its 16 pixels, the bottom row 7 of its 16 lines; the reader must crop the rest.
    for (int ty = 0; ty < 23; ty += 16)
        for (int tx = 0; tx < 37; tx += 16) {
            // Clears the previous tile's pixels, which would otherwise remain in the part of an
            // edge tile beyond the page.
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = 0; y < 16 && ty + y < 23; ++y)
                for (int x = 0; x < 16 && tx + x < 37; ++x) tile[y * 16 + x] = page.row(ty + y)[tx + x];
            TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
        }
    TIFFClose(t);
    std::string s = test::readBytes(dir / "tiled.tif");
    EXPECT_TRUE(SamePage(
        readTiffPage(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), 0, "tiled.tif"), page));
}

TEST(TiffCodecTest, MultiPageWriteReadAndAppend) {
    // The pages differ in size and format, so page settings carried over from one directory to the
    // next would show.
    std::vector<PageImage> pages = {RandomPage(37, 23, PixelFormat::Bw1, 1),
                                    RandomPage(20, 30, PixelFormat::Grey4, 2),
                                    RandomPage(9, 9, PixelFormat::Palette8, 3)};
    TiffWriter writer;
    for (const auto& p : pages) writer.addPage(p);
    auto bytes = writer.finish();
    EXPECT_EQ(tiffPageCount(bytes.data(), bytes.size(), "m.tif"), 3);
    auto all = readTiffPages(bytes.data(), bytes.size(), "m.tif");
    ASSERT_EQ(all.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(SamePage(all[static_cast<std::size_t>(i)], pages[static_cast<std::size_t>(i)])) << i;
        EXPECT_TRUE(SamePage(readBack(bytes, i), pages[static_cast<std::size_t>(i)])) << i;
    }
    try {
        readBack(bytes, 3);
        FAIL() << "page 4 of 3 was read";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("has 3 page(s), page 4"));
    }

    test::TempDir dir;
    // The directory is new, so the first call has to create the file and the next two add to it.
    appendTiffPage(dir / "a.tif", pages[0]);
    appendTiffPage(dir / "a.tif", pages[1]);
    appendTiffPage(dir / "a.tif", pages[2]);
    std::string s = test::readBytes(dir / "a.tif");
    auto appended = readTiffPages(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), "a.tif");
    ASSERT_EQ(appended.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SamePage(appended[static_cast<std::size_t>(i)], pages[static_cast<std::size_t>(i)])) << i;
}

TEST(TiffCodecTest, RefusesWhatCannotBeWritten) {
    EXPECT_THROW(encodeTiff(PageImage()), Error);
    // Group 4 codes 1-bit pixels only, and the next line asks for JPEG on a 1-bit page. Both must
    // throw rather than switch to another compression.
    EXPECT_THROW(encodeTiff(RandomPage(8, 8, PixelFormat::Grey8, 1), {TiffCompression::G4, 50}), Error);
    EXPECT_THROW(encodeTiff(RandomPage(8, 8, PixelFormat::Bw1, 1), {TiffCompression::Jpeg, 50}), Error);
    EXPECT_THROW(TiffWriter().finish(), Error);
}

TEST(TiffCodecTest, DamagedFilesGiveClearErrors) {
    PageImage bw = RandomPage(200, 120, PixelFormat::Bw1, 5);
    PageImage grey = gradient(200, 120, PixelFormat::Grey8);
    const std::vector<std::vector<std::uint8_t>> files = {encodeTiff(bw), encodeTiff(grey),
                                                          encodeTiff(grey, {TiffCompression::Lzw, 50})};
    for (const auto& file : files) {
        // Cut short: header only, in the middle of the pixel data, in the directory.
        for (std::size_t cut : {std::size_t{8}, file.size() / 2, file.size() - 30}) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(file.size()));
            std::vector<std::uint8_t> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            try {
                readTiffPage(bytes.data(), bytes.size(), 0, "x.tif");
                // The directory sits at the end: a cut file may lose it, never decode silently wrong.
                ADD_FAILURE() << "a truncated file was read";
            } catch (const Error& e) {
                EXPECT_THAT(e.what(), HasSubstr("cannot read \"x.tif\": "));
            }
        }
    }
    // A strip that claims more bytes than the file has: its data was cut off.
    for (const auto& file : files) {
        std::vector<std::uint8_t> bytes = file;
        // The patch also sets the entry's count to 1. The grey JPEG page has 120 / 8 = 15 strips,
        // so its list of 15 byte counts becomes one count of three times the file size.
        ASSERT_TRUE(patchTag(bytes, TIFFTAG_STRIPBYTECOUNTS, static_cast<std::uint32_t>(file.size() * 3)) ||
                    file.size() < 100);
        try {
            readTiffPage(bytes.data(), bytes.size(), 0, "x.tif");
            ADD_FAILURE() << "a page with missing strip data was read";
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), HasSubstr("cannot read \"x.tif\": TIFF page 1 is damaged ("));
        }
    }
    // Pixel data overwritten: a damaged page or a (possibly wrong) picture, never a crash.
    std::mt19937 rng(3);
    for (const auto& file : files) {
        for (int round = 0; round < 150; ++round) {
            std::vector<std::uint8_t> bytes = file;
            // The offsets cover the whole file, so header and directory bytes can be hit too. The
            // generator has a fixed start value, which makes a failing round repeatable. A read
            // that succeeds is accepted without comparing pixels; an exception other than Error
            // fails the test.
            for (int k = 0; k < 6; ++k) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
            try {
                readTiffPage(bytes.data(), bytes.size(), 0, "x.tif");
            } catch (const Error& e) {
                EXPECT_THAT(e.what(), HasSubstr("cannot read \"x.tif\": "));
            }
        }
    }
    // A little-endian TIFF header whose directory offset is 0x7FFFFFFF, far beyond these nine
    // bytes. The second read below starts one byte later, so it does not even find the byte-order
    // mark.
    const std::uint8_t junk[] = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0};
    EXPECT_THROW(readTiffPage(junk, sizeof junk, 0, "junk.tif"), Error);
    EXPECT_THROW(readTiffPage(junk + 1, sizeof junk - 1, 0, "junk.tif"), Error);
}

TEST(TiffCodecTest, HugeClaimedSizeIsRefusedBeforeAllocating) {
    auto bytes = rawTiff(
        [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        },
        1, [](int) { return std::vector<std::uint8_t>{7}; });
    // The file really holds one pixel; the patched sizes claim 10^12 bytes at 8 bits each.
    // patchTag expects little-endian data and libtiff writes in the machine's own order, so this
    // step relies on a little-endian host.
    ASSERT_TRUE(patchTag(bytes, TIFFTAG_IMAGEWIDTH, 1000000));
    ASSERT_TRUE(patchTag(bytes, TIFFTAG_IMAGELENGTH, 1000000));
    try {
        readTiffPage(bytes.data(), bytes.size(), 0, "big.tif");
        FAIL() << "read a page of a million by a million pixels";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("cannot read \"big.tif\""));
    }
}

// A tiled file (found by fuzzing) whose tiles claim 187 GB: refused with a
// clear error before the tile buffer is made.
TEST(TiffCodecTest, HugeClaimedTileIsRefusedBeforeAllocating) {
    std::ifstream in(std::string(QS_SOURCE_DIR) + "/tests/fuzz/corpus/tiff/tile_claims_187gb.tif",
                     std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Without this check a missing corpus file would pass unnoticed, since reading zero bytes
    // could throw an Error naming the file as well.
    ASSERT_FALSE(bytes.empty());
    try {
        readTiffPage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0, "tiles.tif");
        FAIL() << "read a page whose tiles claim 187 GB";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("tiles.tif"));
    }
}

}  // namespace
}  // namespace qs
