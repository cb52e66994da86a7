#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "imaging/border_cleanup.h"
#include "imaging/deskew.h"
#include "imaging/page_cleanup.h"
#include "imaging/page_ops.h"
#include "imaging/skew_pages.h"

namespace qs {
namespace {

using testpages::IsBlack;
using testpages::SetBlack;
using testpages::WhitePage;

TEST(BorderCleanupTest, DefaultsAreOneInchOnWhite) {
    TNBCleanupBorderTransform t;
    EXPECT_EQ(t.BorderDepth, 1.0);
    EXPECT_EQ(t.BackgroundColor, (Rgb{255, 255, 255}));
}

// A4 at 300 dpi with the scan session's depth of 5 inches: DX = DY = 1500.
TEST(BorderCleanupTest, FrameIsErasedWhileALineInsideSurvives) {
    PageImage page = testpages::A4TextPage(0, 5, 40);
    // A vertical line 20 white pixels inside the left frame, and one 20
    // pixels inside the right frame.
    for (int y = 100; y < 3400; ++y) {
        SetBlack(page, 60, y);
        SetBlack(page, 61, y);
        SetBlack(page, 2480 - 61, y);
    }
    const PageImage before = page;
    TNBCleanupBorderTransform t;
    t.BorderDepth = 5.0;
    t.Apply(page);
    int frameLeft = 0, changedInside = 0;
    for (int y = 0; y < 3508; ++y)
        for (int x = 0; x < 2480; ++x) {
            const bool inFrame = x < 40 || y < 40 || x >= 2440 || y >= 3468;
            if (inFrame)
                frameLeft += IsBlack(page, x, y);
            else
                changedInside += IsBlack(page, x, y) != IsBlack(before, x, y);
        }
    EXPECT_EQ(frameLeft, 0);
    EXPECT_EQ(changedInside, 0);
    EXPECT_TRUE(IsBlack(page, 60, 100));
    EXPECT_TRUE(IsBlack(page, 2480 - 61, 3399));
}

// The scan's clean-up: negative, straightening, then the border 5 inches
// deep; the last two leave a page that is not black and white alone.
TEST(BorderCleanupTest, PageCleanupStepsInTheScanOrder) {
    PageImage page = testpages::A4TextPage(30, 7, 40);
    PageImage expected = page;
    TDeskewTransform().Apply(expected);
    TNBCleanupBorderTransform border;
    border.BorderDepth = 5.0;
    border.Apply(expected);
    const PageCleanupResult done = CleanUpPage(page, {false, true, true});
    EXPECT_TRUE(done.applied);
    EXPECT_FALSE(done.deskewSkipped || done.borderSkipped);
    EXPECT_EQ(page.data(), expected.data());

    PageImage grey = WhitePage(200, 100);
    toGrey(grey);
    EXPECT_FALSE(CleanUpPage(grey, {}).applied);
    PageImage inverted = grey;
    invert(inverted);
    const PageCleanupResult greyDone = CleanUpPage(grey, {true, true, true});
    EXPECT_TRUE(greyDone.applied);
    EXPECT_TRUE(greyDone.deskewSkipped && greyDone.borderSkipped);
    EXPECT_EQ(grey.data(), inverted.data());
}

TEST(BorderCleanupTest, ScanStopsAfterSixBackgroundPixels) {
    // Rows in the middle of the page are reached only by the row scans.
    struct Case {
        int x;
        bool erased;
    } cases[] = {{0, true}, {5, true}, {6, false}, {7, false}, {399, true}, {394, true}, {393, false}};
    for (const auto& c : cases) {
        PageImage page = WhitePage(400, 300, 100);
        SetBlack(page, c.x, 150);
        TNBCleanupBorderTransform().Apply(page);
        EXPECT_EQ(!IsBlack(page, c.x, 150), c.erased) << "column " << c.x;
    }
    // A dark pixel resets the count: five white, dark, five white, dark.
    PageImage page = WhitePage(400, 300, 100);
    SetBlack(page, 5, 150);
    SetBlack(page, 11, 150);
    SetBlack(page, 18, 150);
    TNBCleanupBorderTransform().Apply(page);
    EXPECT_FALSE(IsBlack(page, 5, 150));
    EXPECT_FALSE(IsBlack(page, 11, 150));
    EXPECT_TRUE(IsBlack(page, 18, 150));
}

// Column scans reach down to a depth that grows from the corners:
// rows 0 .. trunc(i / CountX * CountY) on the left, (W - i - 1) / CountX *
// CountY on the right, and matching ends at the bottom. On an all-black
// page with white stripes that stop the row scans after column 0, the
// cleared part of every column shows the depths.
TEST(BorderCleanupTest, ColumnScanDepthsGrowFromTheCorners) {
    const int W = 60, H = 40;  // 1 dpi, depth 16: CountX = CountY = 16, RightStart 44, BottomStart 24
    PageImage page(W, H, PixelFormat::Bw1, 1, 1);  // all black
    auto white = [&](int x, int y) { page.row(y)[x >> 3] |= std::uint8_t(0x80u >> (x & 7)); };
    for (int y = 0; y < H; ++y)
        for (int x : {1, 2, 3, 4, 5, 6, 53, 54, 55, 56, 57, 58}) white(x, y);
    const PageImage before = page;
    TNBCleanupBorderTransform t;
    t.BorderDepth = 16;
    t.Apply(page);
    for (int i = 0; i < W; ++i) {
        if (!IsBlack(before, i, 0)) continue;  // stripe columns
        int top = 16, bottomEnd = 24;
        if (i > 44) {
            top = 59 - i;
            bottomEnd = (i - 44) + 24;
        } else if (i < 16) {
            top = i;
            bottomEnd = H - i - 1;
        }
        for (int y = 0; y < H; ++y) {
            const bool cleared = y <= top || y >= bottomEnd || i == 0 || i == W - 1;
            EXPECT_EQ(IsBlack(page, i, y), !cleared) << "column " << i << " row " << y;
        }
    }
}

// The cleaning written out pixel by pixel, straight from its description.
void ReferenceClean(PageImage& p, double depth, int background) {
    const int W = p.width(), H = p.height();
    auto get = [&](int x, int y) { return (p.row(y)[x >> 3] >> (7 - (x & 7))) & 1; };
    auto set = [&](int x, int y) {
        const auto bit = std::uint8_t(0x80u >> (x & 7));
        p.row(y)[x >> 3] = background ? (p.row(y)[x >> 3] | bit) : (p.row(y)[x >> 3] & ~bit);
    };
    auto scan = [&](int x, int y, int dx, int dy, int n) {
        for (int run = 0; n > 0; --n, x += dx, y += dy) {
            if (get(x, y) == background) {
                if (++run == 6) return;
            } else {
                set(x, y);
                run = 0;
            }
        }
    };
    const int DX = static_cast<int>(std::trunc(p.xDpi() * depth)),
              DY = static_cast<int>(std::trunc(p.yDpi() * depth));
    const int countX = DX >= W ? W - 1 : DX, rightStart = std::max(W - DX, 0);
    const int countY = DY >= H ? H - 1 : DY, bottomStart = std::max(H - DY, 0);
    for (int i = 0; i < W; ++i) {
        int top = countY, bottomEnd = bottomStart;
        if (i < countX) {
            top = static_cast<int>(std::trunc(static_cast<long double>(i) / countX * countY));
            bottomEnd = H - static_cast<int>(std::trunc(static_cast<long double>(i) / countX * countY)) - 1;
        }
        if (i > rightStart) {
            top = static_cast<int>(std::trunc(static_cast<long double>(W - i - 1) / countX * countY));
            bottomEnd = countY * (i - rightStart) / countX + bottomStart;
        }
        scan(i, 0, 0, 1, top + 1);
        scan(i, H - 1, 0, -1, H - bottomEnd);
    }
    for (int j = 0; j < H; ++j) {
        scan(0, j, 1, 0, countX + 1);
        scan(W - 1, j, -1, 0, W - rightStart);
    }
}

// Random pages: noise of every density, dark blocks at the edges, odd
// sizes, both background values; the byte-wise and bit-parallel scans must
// change exactly the pixels the plain scans change.
TEST(BorderCleanupTest, MatchesThePlainScansOnRandomPages) {
    std::mt19937 rng(99);
    for (int iteration = 0; iteration < 300; ++iteration) {
        const int W = 1 + rng() % 90, H = 1 + rng() % 70, dpi = 1 + rng() % 40;
        PageImage page(W, H, PixelFormat::Bw1, dpi, dpi);
        const int density = rng() % 101;  // percent of pixels set
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (static_cast<int>(rng() % 100) < density)
                    page.row(y)[x >> 3] |= std::uint8_t(0x80u >> (x & 7));
        for (int b = rng() % 4; b > 0; --b) {  // solid blocks of one value
            const int x0 = rng() % W, y0 = rng() % H, w = 1 + rng() % 20, h = 1 + rng() % 20, v = rng() % 2;
            for (int y = y0; y < std::min(H, y0 + h); ++y)
                for (int x = x0; x < std::min(W, x0 + w); ++x) {
                    const auto bit = std::uint8_t(0x80u >> (x & 7));
                    page.row(y)[x >> 3] = v ? (page.row(y)[x >> 3] | bit) : (page.row(y)[x >> 3] & ~bit);
                }
        }
        const double depths[] = {0.0, 0.3, 1.0, 2.5, 10.0};
        TNBCleanupBorderTransform t;
        t.BorderDepth = depths[rng() % 5];
        const int background = rng() % 2;
        t.BackgroundColor = background ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        PageImage want = page;
        ReferenceClean(want, t.BorderDepth, background);
        t.Apply(page);
        ASSERT_EQ(page.data(), want.data())
            << "iteration " << iteration << ": " << W << "x" << H << " at " << dpi << " dpi, depth "
            << t.BorderDepth << ", background " << background;
    }
}

TEST(BorderCleanupTest, BlueByteOfTheBackgroundChoosesTheBackgroundValue) {
    struct Case {
        Rgb background;
        int backgroundBit;
    } cases[] = {{{255, 255, 255}, 1}, {{0, 0, 255}, 1}, {{255, 255, 0}, 0}, {{0, 0, 0}, 0}};
    for (const auto& c : cases) {
        // A page of the background value with a 3-pixel frame of the other.
        PageImage page(50, 40, PixelFormat::Bw1, 10, 10);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x) {
                const bool frame = x < 3 || y < 3 || x >= 47 || y >= 37;
                const int v = frame ? 1 - c.backgroundBit : c.backgroundBit;
                if (v) page.row(y)[x >> 3] |= std::uint8_t(0x80u >> (x & 7));
            }
        TNBCleanupBorderTransform t;
        t.BackgroundColor = c.background;
        t.Apply(page);
        int other = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x)
                other += ((page.row(y)[x >> 3] >> (7 - (x & 7))) & 1) != c.backgroundBit;
        EXPECT_EQ(other, 0) << int(c.background.r) << "," << int(c.background.g) << ","
                            << int(c.background.b);
    }
}

TEST(BorderCleanupTest, OtherFormatsAndOddDepthsAreHandled) {
    PageImage grey(30, 20, PixelFormat::Grey8);
    TNBCleanupBorderTransform t;
    PageImage out;
    t.Apply(grey, out);
    EXPECT_EQ(out.data(), grey.data());
    PageImage empty;
    t.Apply(empty);
    EXPECT_TRUE(empty.empty());

    // Depths beyond the page, zero, negative or absurd do not run off the page.
    for (double depth : {0.0, -1.0, 1e300, 100.0}) {
        PageImage page(21, 13, PixelFormat::Bw1, 300, 300);  // all black
        t.BorderDepth = depth;
        const PageImage source = page;
        PageImage cleaned;
        t.Apply(source, cleaned);
        EXPECT_EQ(source.data(), page.data());
        if (depth > 1) {  // the whole page is border: everything cleared
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 21; ++x) EXPECT_FALSE(IsBlack(cleaned, x, y)) << depth;
        }
    }
}

}  // namespace
}  // namespace qs
