/*
 * Checks rotateFree and the RotationGeometry behind it with seeded random pages and small drawn
 * ones. The evidence is layered: SourcePixel is compared with a floating-point rotation, and a
 * slow reference built on SourcePixel is then compared with rotateFree for 1-bit pages. Quarter
 * turns, the cut-back window, grey and colour blending, and angles that change nothing are checked
 * directly, without that reference. Each random generator has a fixed seed, so a failure repeats
 * on every run.
 */
#include "imaging/rotate_free.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "imaging/skew_pages.h"

namespace qs {
namespace {

// The leftmost pixel sits in the highest bit of its byte: x = 10 reads byte 1, shifted right by 5.
int Bit(const PageImage& p, int x, int y) {
    return (p.row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

// The generator is taken by reference and moves on with each call, so adding or reordering calls
// in a test changes the pages that follow.
PageImage RandomPage(PixelFormat format, int w, int h, std::mt19937& rng) {
    PageImage p(w, h, format, 300, 300);
    // Rounded up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes.
    const int rowBytes = (w * bitsPerPixel(format) + 7) / 8;
    for (int y = 0; y < h; ++y)
        for (int j = 0; j < rowBytes; ++j) p.row(y)[j] = static_cast<std::uint8_t>(rng());
    // Random bits past the right edge would break tests that compare raw bytes. For w = 13, 0xFF00
    // >> 5 is 0x07F8, cut to 0xF8, which keeps the five used bits of the last byte.
    if (format == PixelFormat::Bw1 && (w & 7)) {
        for (int y = 0; y < h; ++y) p.row(y)[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (w & 7));
    }
    // Blue falls by one per entry, so no two palette entries are equal.
    if (format == PixelFormat::Palette8 || format == PixelFormat::Palette4) {
        for (int i = 0; i < (format == PixelFormat::Palette8 ? 256 : 16); ++i)
            p.palette().push_back(Rgb{std::uint8_t(i * 37), std::uint8_t(i * 11), std::uint8_t(255 - i)});
    }
    return p;
}

// Nearest-pixel rotation written out pixel by pixel from the documented
// mapping, for 1-bit pages.
PageImage ReferenceBilevel(const PageImage& src, double degrees, bool expand, int background) {
    // Output size and mapping both come from the geometry, so this reference is only as good as
    // SourcePixel, which MappingTurnsClockwiseAboutTheCentre checks separately.
    const RotationGeometry g(src.width(), src.height(), degrees, expand);
    PageImage out(g.Width, g.Height, PixelFormat::Bw1);
    for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x) {
            int sx, sy;
            g.SourcePixel(x, y, sx, sy);
            const bool inside = sx >= 0 && sy >= 0 && sx < src.width() && sy < src.height();
            // Only 1 bits are written; black pixels and padding rely on a new page starting at
            // zero. Output pixels whose source falls outside the page take the background bit.
            if (inside ? Bit(src, sx, sy) : background) out.row(y)[x >> 3] |= std::uint8_t(0x80u >> (x & 7));
        }
    return out;
}

TEST(RotateFreeTest, BilevelRunsMatchThePerPixelMapping) {
    std::mt19937 rng(7);
    const struct { int w, h; } sizes[] = {{1, 1}, {7, 5}, {13, 29}, {64, 3}, {101, 77}, {9, 130}};
    // Includes tiny turns either side of zero (1e-3 and 359.7), exact quarter turns, and -90
    // beside 270, which are the same turn.
    const double angles[] = {0.5, -1.02, 3, 10, 30, 45, 60, 89, 90, 135, 180, -90, 270, 359.7, 1e-3};
    for (const auto& size : sizes) {
        const PageImage src = RandomPage(PixelFormat::Bw1, size.w, size.h, rng);
        for (double angle : angles)
            for (bool expand : {false, true})
                for (int background : {0, 1}) {
                    // The fill colour has to match the reference's background bit: white for 1,
                    // black for 0.
                    const Rgb colour = background ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
                    const PageImage got = rotateFree(src, angle, expand, colour);
                    const PageImage want = ReferenceBilevel(src, angle, expand, background);
                    // Sizes are asserted first because comparing the raw bytes means little if
                    // they differ.
                    ASSERT_EQ(got.width(), want.width()) << size.w << "x" << size.h << " by " << angle;
                    ASSERT_EQ(got.height(), want.height());
                    // Padding bits included: they must stay clear.
                    EXPECT_EQ(got.data(), want.data()) << size.w << "x" << size.h << " by " << angle
                                                       << (expand ? " expanded" : "") << " bg " << background;
                }
    }
}

TEST(RotateFreeTest, MappingTurnsClockwiseAboutTheCentre) {
    // Compared with the rotation computed in floating point; points within a
    // hair of a pixel border may fall either way.
    const int W = 301, H = 211;
    for (double angle : {1.02, -7.5, 33.0, 120.0}) {
        const RotationGeometry g(W, H, angle, true);
        const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
        // The bounding box is rounded up to whole pixels; subtracting 1e-9 keeps floating-point
        // noise from adding a column when the exact width is an integer.
        EXPECT_EQ(g.CanvasWidth, static_cast<int>(std::ceil(W * std::fabs(c) + H * std::fabs(s) - 1e-9)));
        EXPECT_EQ(g.CanvasHeight, static_cast<int>(std::ceil(W * std::fabs(s) + H * std::fabs(c) - 1e-9)));
        for (int y = 0; y < g.Height; y += 7)
            for (int x = 0; x < g.Width; x += 5) {
                // Offsets run from the canvas centre to the pixel's centre, hence the 0.5.
                const double u = x + 0.5 - g.CanvasWidth / 2.0, v = y + 0.5 - g.CanvasHeight / 2.0;
                // This is the inverse turn, from output back to source. With y pointing down, at
                // 90 degrees it gives fy = H / 2 - u, so the right side of the output comes from
                // the top of the source: clockwise.
                const double fx = W / 2.0 + u * c + v * s, fy = H / 2.0 - u * s + v * c;
                int sx, sy;
                g.SourcePixel(x, y, sx, sy);
                if (std::fabs(fx - std::round(fx)) > 1e-6) {
                    EXPECT_EQ(sx, static_cast<int>(std::floor(fx)));
                }
                if (std::fabs(fy - std::round(fy)) > 1e-6) {
                    EXPECT_EQ(sy, static_cast<int>(std::floor(fy)));
                }
            }
    }
    // Clockwise: a dot right of the centre goes down.
    PageImage page = testpages::WhitePage(201, 201);
    testpages::SetBlack(page, 190, 100);
    const PageImage turned = rotateFree(page, 10, false, Rgb{255, 255, 255});
    // Stays at -1 if the dot is lost, which then fails both checks below.
    int foundX = -1, foundY = -1;
    for (int y = 0; y < turned.height(); ++y)
        for (int x = 0; x < turned.width(); ++x)
            if (testpages::IsBlack(turned, x, y)) foundX = x, foundY = y;
    // 90 pixels right of the centre, turned 10 degrees: (88.6, 15.6) from it.
    EXPECT_NEAR(foundX, 100 + 88.6, 1.0);
    EXPECT_NEAR(foundY, 100 + 15.6, 1.0);
}

TEST(RotateFreeTest, QuarterTurnsAreExact) {
    std::mt19937 rng(3);
    for (PixelFormat f : {PixelFormat::Bw1, PixelFormat::Grey8, PixelFormat::Rgb24, PixelFormat::Palette8}) {
        const PageImage src = RandomPage(f, 23, 14, rng);
        const int bpp = bitsPerPixel(f);
        // Reads a pixel as one comparable number: the bit, the grey level or palette index, or the
        // three colour bytes packed together.
        auto pixel = [&](const PageImage& p, int x, int y) {
            if (bpp == 1) return Bit(p, x, y);
            const std::uint8_t* r = p.row(y) + x * bpp / 8;
            return bpp == 8 ? int(r[0]) : (r[0] << 16 | r[1] << 8 | r[2]);
        };
        const PageImage r90 = rotateFree(src, 90, true, Rgb{255, 255, 255});
        const PageImage r180 = rotateFree(src, 180, true, Rgb{255, 255, 255});
        const PageImage r270 = rotateFree(src, -90, true, Rgb{255, 255, 255});
        ASSERT_EQ(r90.width(), 14);
        ASSERT_EQ(r90.height(), 23);
        ASSERT_EQ(r180.width(), 23);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 23; ++x) {
                const int v = pixel(src, x, y);
                // The source's top-left pixel (0, 0) lands at (13, 0), the top-right corner, after
                // 90 degrees, and at (0, 22), the bottom-left, after -90.
                ASSERT_EQ(pixel(r90, 13 - y, x), v) << static_cast<int>(f);
                ASSERT_EQ(pixel(r180, 22 - x, 13 - y), v) << static_cast<int>(f);
                ASSERT_EQ(pixel(r270, y, 22 - x), v) << static_cast<int>(f);
            }
    }
}

TEST(RotateFreeTest, CutBackWindowIsTheCentreOfTheExpandedResult) {
    std::mt19937 rng(11);
    const PageImage src = RandomPage(PixelFormat::Bw1, 97, 61, rng);
    for (double angle : {1.0, -2.5, 12.0}) {
        const PageImage big = rotateFree(src, angle, true, Rgb{255, 255, 255});
        const PageImage cut = rotateFree(src, angle, false, Rgb{255, 255, 255});
        ASSERT_EQ(cut.width(), 97);
        ASSERT_EQ(cut.height(), 61);
        // Integer division puts the odd pixel on the right or bottom: a surplus of 11 columns
        // leaves 5 on the left and 6 on the right.
        const int left = (big.width() - 97) / 2, top = (big.height() - 61) / 2;
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 97; ++x) ASSERT_EQ(Bit(cut, x, y), Bit(big, x + left, y + top)) << angle;
    }
}

TEST(RotateFreeTest, GreyAndColourKeepFlatAreasAndFillTheCorners) {
    for (PixelFormat f : {PixelFormat::Grey8, PixelFormat::Rgb24}) {
        PageImage src(120, 80, f);
        for (std::size_t i = 0; i < src.data().size(); ++i) src.data()[i] = 90;
        const PageImage out = rotateFree(src, 30, true, Rgb{255, 255, 255});
        const int channels = f == PixelFormat::Rgb24 ? 3 : 1;
        // The division runs before the multiplication by channels, so the pointer lands on the
        // first byte of a pixel.
        const std::uint8_t* centre = out.row(out.height() / 2) + out.width() / 2 * channels;
        const std::uint8_t* corner = out.row(0);
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(centre[c], 90) << static_cast<int>(f);
            EXPECT_EQ(corner[c], 255) << static_cast<int>(f);
        }
    }
    // A vertical edge between dark and light columns blends across it.
    PageImage edge(40, 40, PixelFormat::Grey8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) edge.row(y)[x] = x < 20 ? 0 : 200;
    const PageImage turned = rotateFree(edge, 5, false, Rgb{255, 255, 255});
    int between = 0;
    // Counts columns strictly between the two levels. At least one shows that neighbours are
    // blended rather than picked; at most three shows that the edge stays narrow.
    for (int x = 0; x < 40; ++x) between += turned.row(20)[x] > 0 && turned.row(20)[x] < 200;
    EXPECT_GE(between, 1);
    EXPECT_LE(between, 3);
}

TEST(RotateFreeTest, AngleZeroAndEmptyPagesAreCopies) {
    std::mt19937 rng(5);
    const PageImage src = RandomPage(PixelFormat::Bw1, 33, 17, rng);
    // Compares raw bytes, so even slight resampling would show; 360 must behave as 0, with or
    // without expanding.
    EXPECT_EQ(rotateFree(src, 0, true, Rgb{255, 255, 255}).data(), src.data());
    EXPECT_EQ(rotateFree(src, 360, false, Rgb{255, 255, 255}).data(), src.data());
    EXPECT_TRUE(rotateFree(PageImage(), 12, true, Rgb{}).empty());
}

}  // namespace
}  // namespace qs
