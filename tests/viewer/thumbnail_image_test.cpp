// Thumbnail reduction: the packed 1-bit area reduction against a plain
// per-pixel count, the scaled JPEG decoding against the full decoder, and
// files that cannot be shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "imaging/image_file.h"
#include "imaging/image_test_util.h"
#include "imaging/page_ops.h"
#include "support/error.h"
#include "support/test_dir.h"
#include "viewer/thumbnail_image.h"

namespace qs {
namespace {

// The reduction by plain counting: target (i, j) covers source columns
// [i*W/w, (i+1)*W/w) and rows [j*H/h, (j+1)*H/h).
PageImage NaiveBwReduce(const PageImage& p, int w, int h) {
    // Needs w and h from 1 up to the page's own size: then every range holds at least one pixel
    // and area cannot be zero in the division.
    PageImage out(w, h, PixelFormat::Grey8);
    const bool oneIsWhite = p.oneIsWhite();
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Neighbouring ranges share an end, so each source column is counted exactly once,
            // though widths vary: 2480 columns to 298 give [0, 8) for i = 0 but [24, 33) for i =
            // 3. The 1LL keeps the product from overflowing int.
            const long long x0 = 1LL * i * p.width() / w, x1 = 1LL * (i + 1) * p.width() / w;
            const long long y0 = 1LL * j * p.height() / h, y1 = 1LL * (j + 1) * p.height() / h;
            unsigned white = 0, area = 0;
            for (long long y = y0; y < y1; ++y)
                for (long long x = x0; x < x1; ++x) {
                    ++area;
                    white +=
                        testimg::Pixel(p, static_cast<int>(x), static_cast<int>(y)) == (oneIsWhite ? 1u : 0u);
                }
            // Adding area / 2 rounds to the nearest grey: 1 white pixel of 2 gives (255 + 1) / 2 =
            // 128, where plain division gives 127.
            out.row(j)[i] = static_cast<std::uint8_t>((white * 255 + area / 2) / area);
        }
    return out;
}

TEST(ThumbnailImage, BwAreaReductionMatchesPlainCounting) {
    struct Case {
        int w, h, dpi, targetDpi;
        bool oneIsBlack;
    } cases[] = {
        {2481, 97, 300, 36, false},   // odd width, padding bits in the last byte
        {640, 480, 200, 36, true},    // palette {white, black}
        {3000, 40, 2400, 36, false},  // ranges of 67 bits: several windows per pixel
        {63, 9, 300, 299, false},     // barely reduced: ranges of 1 bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.dpi);
        PageImage page = testimg::RandomPage(c.w, c.h, PixelFormat::Bw1, c.w + c.h, c.dpi);
        // Changes only the meaning of the bits, a set bit now being black, so a reduction that
        // ignores the palette would come out inverted.
        if (c.oneIsBlack) page.palette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
        const PageImage got = ReduceForThumbnail(page, c.targetDpi);
        int w = 0, h = 0;
        ReducedSize(page, c.targetDpi, w, h);
        ASSERT_EQ(got.width(), w);
        ASSERT_EQ(got.height(), h);
        EXPECT_EQ(got.format(), PixelFormat::Grey8);
        EXPECT_EQ(got.xDpi(), c.targetDpi);
        // Compared without tolerance, so the ranges and the rounding must both match
        // NaiveBwReduce.
        EXPECT_EQ(got.data(), NaiveBwReduce(page, w, h).data());
    }
}

TEST(ThumbnailImage, SizesFollowSetPageResolution) {
    PageImage a4(2480, 3508, PixelFormat::Bw1, 300, 300);
    int w = 0, h = 0;
    ReducedSize(a4, 36, w, h);
    // 2480 * 36 / 300 = 297.6 and 3508 * 36 / 300 = 420.96, both rounded to the nearest pixel.
    EXPECT_EQ(w, 298);
    EXPECT_EQ(h, 421);
    // The two resolutions differ, and the expected size comes from SetPageResolution, so both
    // functions must scale and round each axis alike.
    PageImage grey(1654, 2339, PixelFormat::Grey8, 200, 150);
    PageImage reference = grey;
    SetPageResolution(reference, 36, false);
    const PageImage thumb = ReduceForThumbnail(grey);
    EXPECT_EQ(thumb.width(), reference.width());
    EXPECT_EQ(thumb.height(), reference.height());
    EXPECT_TRUE(ReduceForThumbnail(PageImage()).empty());
    // A small picture below 36 dpi is enlarged, 1-bit as grey.
    const PageImage small = ReduceForThumbnail(testimg::RandomPage(20, 10, PixelFormat::Bw1, 3, 18));
    EXPECT_EQ(small.width(), 40);
    EXPECT_EQ(small.format(), PixelFormat::Grey8);
}

// A smooth test picture, so that the scaled and the full decoding agree.
PageImage TonePage(PixelFormat format, int w, int h, int dpi) {
    PageImage p(w, h, format, dpi, dpi);
    const int ch = format == PixelFormat::Rgb24 ? 3 : 1;
    // Rises one level every 3 columns and every 5 rows, with colour channels 60 apart. The % 256
    // leaves a jump from 255 to 0 every 768 columns.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c)
                p.row(y)[x * ch + c] = static_cast<std::uint8_t>((x / 3 + y / 5 + c * 60) % 256);
    return p;
}

TEST(ThumbnailImage, ScaledJpegDecodingAgreesWithFullDecoding) {
    test::TempDir dir;
    for (PixelFormat format : {PixelFormat::Grey8, PixelFormat::Rgb24}) {
        const auto file = dir / (format == PixelFormat::Grey8 ? "grey.jpg" : "colour.jpg");
        saveImage(file, TonePage(format, 1700, 2200, 200), {90});
        // Both images come from the same saved file, so the loss from encoding is common to them
        // and does not count as a difference.
        PageImage full = loadImage(file);
        SetPageResolution(full, 36, false);
        const PageImage thumb = LoadThumbnailImage(file);
        ASSERT_EQ(thumb.width(), full.width());
        ASSERT_EQ(thumb.height(), full.height());
        ASSERT_EQ(thumb.format(), full.format());
        EXPECT_EQ(thumb.xDpi(), 36);
        long long diff = 0;
        for (std::size_t i = 0; i < thumb.data().size(); ++i)
            diff += std::abs(int(thumb.data()[i]) - int(full.data()[i]));
        // A mean over all bytes, so a few larger differences, as at the jumps in TonePage, are
        // allowed.
        EXPECT_LT(double(diff) / double(thumb.data().size()), 4.0);
    }
}

TEST(ThumbnailImage, FilesThatCannotBeShownAreErrorsNamingTheFile) {
    test::TempDir dir;
    saveImage(dir / "ok.jpg", TonePage(PixelFormat::Grey8, 400, 300, 200));
    std::ifstream in(dir / "ok.jpg", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Keeps the beginning of a good JPEG, so this file fails for its missing end, unlike text.tif,
    // which is no image from the start.
    test::writeBytes(dir / "cut.jpg", bytes.substr(0, bytes.size() / 2));
    test::writeBytes(dir / "text.tif", "not an image");
    for (const char* name : {"cut.jpg", "text.tif", "missing.tif"}) {
        SCOPED_TRACE(name);
        // Caught by hand because the message is checked too; a normal return reaches ADD_FAILURE.
        try {
            LoadThumbnailImage(dir / name);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace qs
