#include "imaging/page_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "imaging/generator/page_generator.h"
#include "imaging/watermark.h"
#include "support/error.h"

namespace qs {
namespace {

using testimg::Pixel;
using testimg::RandomPage;
using testimg::SamePage;
using testimg::SetPixel;

const PixelFormat kAllFormats[] = {PixelFormat::Bw1,      PixelFormat::Grey4,    PixelFormat::Grey8,
                                   PixelFormat::Palette4, PixelFormat::Palette8, PixelFormat::Rgb24};

// The turned page computed pixel by pixel.
PageImage naiveTurn(const PageImage& src, int quarter) {
    const int w = src.width(), h = src.height();
    const bool swap = quarter % 2 == 1;
    PageImage out(swap ? h : w, swap ? w : h, src.format(), swap ? src.yDpi() : src.xDpi(),
                  swap ? src.xDpi() : src.yDpi());
    out.palette() = src.palette();
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int sx = x, sy = y;
            if (quarter == 1) sx = y, sy = h - 1 - x;
            if (quarter == 2) sx = w - 1 - x, sy = h - 1 - y;
            if (quarter == 3) sx = w - 1 - y, sy = x;
            SetPixel(out, x, y, Pixel(src, sx, sy));
        }
    return out;
}

TEST(PageOpsTest, QuarterTurnsMatchAPixelByPixelReference) {
    // Odd sizes put padding bits in every 1-bit and 4-bit row.
    const std::pair<int, int> sizes[] = {{37, 23}, {8, 8}, {1, 13}, {64, 3}, {17, 1}};
    unsigned variant = 1;
    for (PixelFormat format : kAllFormats)
        for (auto [w, h] : sizes) {
            PageImage src = RandomPage(w, h, format, variant++);
            src.setResolution(300, 200);
            for (int quarter = 1; quarter <= 3; ++quarter) {
                SCOPED_TRACE(std::string(pixelFormatName(format)) + " " + std::to_string(w) + "x" +
                             std::to_string(h) + " turned " + std::to_string(quarter * 90));
                PageImage turned = src;
                rotate(turned, quarter * 90);
                PageImage expected = naiveTurn(src, quarter);
                EXPECT_TRUE(SamePage(turned, expected));
                EXPECT_EQ(turned.data(), expected.data());  // padding bits stay clear
            }
        }
    // Angles are taken modulo 360, negative ones too.
    PageImage src = RandomPage(37, 23, PixelFormat::Bw1, 99);
    PageImage a = src, b = src, c = src;
    rotate(a, -90);
    rotate(b, 270);
    rotate(c, 720);
    EXPECT_TRUE(SamePage(a, b));
    EXPECT_TRUE(SamePage(c, src));
}

TEST(PageOpsTest, OtherAnglesGiveTheBoundingBoxOnWhite) {
    PageImage page(100, 40, PixelFormat::Grey8);
    testimg::Fill(page, 0);
    rotate(page, 30);
    // Bounding box of a 100 x 40 page turned by 30 degrees: about 107 x 85.
    EXPECT_NEAR(page.width(), 100 * std::cos(M_PI / 6) + 40 * std::sin(M_PI / 6), 2);
    EXPECT_NEAR(page.height(), 100 * std::sin(M_PI / 6) + 40 * std::cos(M_PI / 6), 2);
    EXPECT_EQ(Pixel(page, 0, 0), 255u);                               // uncovered corner
    EXPECT_EQ(Pixel(page, page.width() / 2, page.height() / 2), 0u);  // the page itself
}

TEST(PageOpsTest, CropKeepsTheRectangleWithOddOffsets) {
    unsigned variant = 40;
    for (PixelFormat format : kAllFormats) {
        PageImage src = RandomPage(37, 23, format, variant++);
        struct Rect {
            int l, t, r, b;
        };
        for (Rect rc : {Rect{3, 5, 30, 22}, Rect{1, 0, 2, 23}, Rect{9, 2, 37, 3}, Rect{0, 0, 37, 23},
                        Rect{13, 7, 29, 8}}) {
            SCOPED_TRACE(std::string(pixelFormatName(format)) + " crop " + std::to_string(rc.l) + "," +
                         std::to_string(rc.t) + "," + std::to_string(rc.r) + "," + std::to_string(rc.b));
            PageImage cropped = src;
            crop(cropped, rc.l, rc.t, rc.r, rc.b);
            ASSERT_EQ(cropped.width(), rc.r - rc.l);
            ASSERT_EQ(cropped.height(), rc.b - rc.t);
            PageImage expected(rc.r - rc.l, rc.b - rc.t, format, src.xDpi(), src.yDpi());
            expected.palette() = src.palette();
            for (int y = rc.t; y < rc.b; ++y)
                for (int x = rc.l; x < rc.r; ++x) SetPixel(expected, x - rc.l, y - rc.t, Pixel(src, x, y));
            EXPECT_TRUE(SamePage(cropped, expected));
            EXPECT_EQ(cropped.data(), expected.data());
        }
    }
    // Clipped to the page; nothing left gives an empty page.
    PageImage page = RandomPage(10, 10, PixelFormat::Bw1, 1);
    crop(page, -5, -5, 4, 100);
    EXPECT_EQ(page.width(), 4);
    EXPECT_EQ(page.height(), 10);
    crop(page, 6, 0, 8, 10);
    EXPECT_TRUE(page.empty());
}

TEST(PageOpsTest, InvertAndConversions) {
    PageImage bw(10, 1, PixelFormat::Bw1);
    testimg::Fill(bw, 1);
    SetPixel(bw, 2, 0, 0);
    invert(bw);
    EXPECT_EQ(Pixel(bw, 2, 0), 1u);
    EXPECT_EQ(Pixel(bw, 9, 0), 0u);
    EXPECT_EQ(bw.row(0)[1] & 0x3F, 0);  // padding stays clear

    PageImage pal(2, 1, PixelFormat::Palette8);
    pal.palette() = {Rgb{10, 20, 30}, Rgb{255, 0, 0}};
    SetPixel(pal, 1, 0, 1);
    PageImage colour = pal;
    toTrueColour(colour);
    EXPECT_EQ(Pixel(colour, 0, 0), 0x0A141Eu);
    EXPECT_EQ(Pixel(colour, 1, 0), 0xFF0000u);
    invert(pal);
    EXPECT_EQ(pal.palette()[1], (Rgb{0, 255, 255}));

    // Grey keeps grey colours exactly; 1-bit follows its palette.
    PageImage rgb(3, 1, PixelFormat::Rgb24);
    SetPixel(rgb, 0, 0, 0x808080);
    SetPixel(rgb, 1, 0, 0xFF0000);
    SetPixel(rgb, 2, 0, 0xFFFFFF);
    PageImage grey = rgb;
    toGrey(grey);
    EXPECT_EQ(Pixel(grey, 0, 0), 128u);
    EXPECT_EQ(Pixel(grey, 1, 0), 76u);
    EXPECT_EQ(Pixel(grey, 2, 0), 255u);

    // Black and white: threshold at mid-grey, no dithering, palette {black, white}.
    PageImage levels(6, 1, PixelFormat::Grey8);
    const std::uint32_t values[] = {0, 127, 128, 200, 255, 64};
    for (int x = 0; x < 6; ++x) SetPixel(levels, x, 0, values[x]);
    toBlackWhite(levels);
    ASSERT_EQ(levels.format(), PixelFormat::Bw1);
    EXPECT_EQ(levels.palette(), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
    const std::uint32_t expected[] = {0, 0, 1, 1, 1, 0};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Pixel(levels, x, 0), expected[x]) << x;

    // A 1-bit page whose 1 is black is normalised without changing its look.
    PageImage reversed(9, 1, PixelFormat::Bw1);
    reversed.palette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
    SetPixel(reversed, 4, 0, 1);  // black
    toBlackWhite(reversed);
    EXPECT_TRUE(reversed.oneIsWhite());
    EXPECT_EQ(Pixel(reversed, 4, 0), 0u);
    EXPECT_EQ(Pixel(reversed, 8, 0), 1u);

    // Every format converts both ways without losing grey levels that fit.
    for (PixelFormat format : kAllFormats) {
        PageImage p = RandomPage(13, 5, format, 3);
        PageImage g = p, c = p;
        toGrey(g);
        toTrueColour(c);
        toGrey(c);
        EXPECT_TRUE(SamePage(g, c)) << pixelFormatName(format);
    }
}

TEST(PageOpsTest, ResizeAveragesWhenReducingAndInterpolatesWhenEnlarging) {
    // 4x2 grey blocks of 2x2 reduced to 2x1: exact block means.
    PageImage grey(4, 2, PixelFormat::Grey8);
    const std::uint8_t px[] = {0, 100, 200, 200, 50, 50, 100, 100};
    std::copy(px, px + 8, grey.data().begin());
    resize(grey, 2, 1);
    EXPECT_EQ(Pixel(grey, 0, 0), 50u);
    EXPECT_EQ(Pixel(grey, 1, 0), 150u);

    // Enlarging 0..255 across two pixels: the ends stay, the middle blends.
    PageImage ramp(2, 1, PixelFormat::Grey8);
    SetPixel(ramp, 1, 0, 255);
    resize(ramp, 8, 1);
    EXPECT_EQ(Pixel(ramp, 0, 0), 0u);
    EXPECT_EQ(Pixel(ramp, 7, 0), 255u);
    for (int x = 1; x < 8; ++x) EXPECT_GE(Pixel(ramp, x, 0), Pixel(ramp, x - 1, 0));

    // 1-bit reduction by area coverage: a block becomes white only when more
    // than half of it is white.
    PageImage bw(6, 2, PixelFormat::Bw1);
    testimg::Fill(bw, 1);
    SetPixel(bw, 0, 0, 0);  // block 0: 1 of 4 black -> white
    SetPixel(bw, 2, 0, 0);  // block 1: 2 of 4 black -> black
    SetPixel(bw, 3, 1, 0);
    resize(bw, 3, 1);
    ASSERT_EQ(bw.format(), PixelFormat::Bw1);
    EXPECT_EQ(Pixel(bw, 0, 0), 1u);
    EXPECT_EQ(Pixel(bw, 1, 0), 0u);
    EXPECT_EQ(Pixel(bw, 2, 0), 1u);

    // Formats after resizing.
    for (PixelFormat format : kAllFormats) {
        PageImage p = RandomPage(20, 10, format, 5);
        resize(p, 7, 13);
        EXPECT_EQ(p.width(), 7);
        EXPECT_EQ(p.height(), 13);
        PixelFormat want =
            format == PixelFormat::Palette4 || format == PixelFormat::Palette8 ? PixelFormat::Rgb24 : format;
        EXPECT_EQ(p.format(), want) << pixelFormatName(format);
    }
    PageImage p(3, 3, PixelFormat::Grey8);
    EXPECT_THROW(resize(p, 0, 3), Error);
}

TEST(PageOpsTest, SetPageResolution) {
    PageImage page(2480, 3508, PixelFormat::Bw1, 300, 300);
    testimg::Fill(page, 1);
    PageImage same = page;
    SetPageResolution(same, 300, true);  // only reduce, target not below: nothing happens
    EXPECT_EQ(same.width(), 2480);
    EXPECT_EQ(same.xDpi(), 300);

    SetPageResolution(page, 36, true);
    EXPECT_EQ(page.width(), 298);
    EXPECT_EQ(page.height(), 421);
    EXPECT_EQ(page.xDpi(), 36);
    EXPECT_EQ(page.yDpi(), 36);
    EXPECT_EQ(Pixel(page, 100, 100), 1u);

    // Halves go to the even neighbour: 10 * 3 / 4 = 7.5 -> 8, 14 * 3 / 4 = 10.5 -> 10.
    PageImage small(10, 14, PixelFormat::Grey8, 4, 4);
    SetPageResolution(small, 3, false);
    EXPECT_EQ(small.width(), 8);
    EXPECT_EQ(small.height(), 10);
    // Enlarging is allowed without only-reduce.
    PageImage up(10, 10, PixelFormat::Grey8, 100, 100);
    SetPageResolution(up, 200, false);
    EXPECT_EQ(up.width(), 20);

    PageImage noDpi(10, 10, PixelFormat::Grey8, 0, 0);
    EXPECT_THROW(SetPageResolution(noDpi, 100, false), Error);
    EXPECT_THROW(SetPageResolution(up, 0, false), Error);
}

TEST(PageOpsTest, SmoothAveragesThreeByThree) {
    PageImage dot(5, 5, PixelFormat::Grey8);
    SetPixel(dot, 2, 2, 90);
    smooth(dot);
    EXPECT_EQ(Pixel(dot, 2, 2), 10u);
    EXPECT_EQ(Pixel(dot, 1, 1), 10u);
    EXPECT_EQ(Pixel(dot, 0, 0), 0u);
    PageImage bw(8, 8, PixelFormat::Bw1);
    testimg::Fill(bw, 1);
    smooth(bw);
    EXPECT_EQ(bw.format(), PixelFormat::Grey8);
    EXPECT_EQ(Pixel(bw, 0, 0), 255u);
}

TEST(PageOpsTest, EmptyPagesStayEmpty) {
    PageImage empty;
    rotate(empty, 90);
    rotate(empty, 33);
    invert(empty);
    toGrey(empty);
    toBlackWhite(empty);
    smooth(empty);
    SetPageResolution(empty, 100, false);
    EXPECT_TRUE(empty.empty());
}

// ---- watermark -----------------------------------------------------------------

TEST(WatermarkTest, WhiteAndFullChannelColoursAreTransparentOthersBlend) {
    PageImage page(4, 1, PixelFormat::Rgb24);
    testimg::Fill(page, 0xFFFFFF);
    SetPixel(page, 3, 0, 0x204060);
    TWatermarkTransform t;
    t.Watermark = PageImage(4, 1, PixelFormat::Rgb24);
    SetPixel(t.Watermark, 0, 0, 0xFFFFFF);  // white: transparent
    SetPixel(t.Watermark, 1, 0, 0xFF0000);  // pure red: transparent
    SetPixel(t.Watermark, 2, 0, 0x808080);  // grey 128
    SetPixel(t.Watermark, 3, 0, 0x808080);
    t.Opacity = 50;
    PageImage out;
    t.Apply(page, out);
    EXPECT_EQ(Pixel(out, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(Pixel(out, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(Pixel(out, 2, 0), 0xC0C0C0u);  // round(50 * 255 / 100) + round(128 * 50 / 100) = 128 + 64
    // 0x20 -> 16 + 64, 0x40 -> 32 + 64, 0x60 -> 48 + 64
    EXPECT_EQ(Pixel(out, 3, 0), 0x506070u);
    EXPECT_EQ(Pixel(page, 2, 0), 0xFFFFFFu);  // the source is left alone

    // Opacity above 100 counts as 100: the watermark replaces the page.
    t.Opacity = 250;
    t.Apply(page);
    EXPECT_EQ(Pixel(page, 2, 0), 0x808080u);
}

TEST(WatermarkTest, PositionClipsAndGreyAndBlackAndWhitePages) {
    TWatermarkTransform t;
    t.Watermark = PageImage(3, 3, PixelFormat::Grey8);  // black
    t.Opacity = 100;
    t.WatermarkPos = {-1, 8};  // only its top-right 2x2 lands on a 10x10 page
    PageImage grey(10, 10, PixelFormat::Grey8);
    testimg::Fill(grey, 200);
    t.Apply(grey);
    EXPECT_EQ(grey.format(), PixelFormat::Grey8);
    EXPECT_EQ(Pixel(grey, 0, 8), 0u);
    EXPECT_EQ(Pixel(grey, 1, 9), 0u);
    EXPECT_EQ(Pixel(grey, 2, 9), 200u);
    EXPECT_EQ(Pixel(grey, 0, 7), 200u);

    PageImage bw(10, 10, PixelFormat::Bw1);
    testimg::Fill(bw, 1);
    t.WatermarkPos = {7, 0};
    t.Apply(bw);
    EXPECT_EQ(Pixel(bw, 7, 0), 0u);
    EXPECT_EQ(Pixel(bw, 9, 2), 0u);
    EXPECT_EQ(Pixel(bw, 6, 0), 1u);
    EXPECT_EQ(Pixel(bw, 7, 3), 1u);
    EXPECT_EQ(bw.row(0)[1] & 0x3F, 0);  // padding untouched

    // No watermark, nothing happens.
    TWatermarkTransform none;
    PageImage before = bw;
    none.Apply(bw);
    EXPECT_TRUE(SamePage(bw, before));
}

TEST(WatermarkTest, StampHasTheSizeOfOnePointTwoByFiveCentimetresAndItsCaption) {
    PageImage page(400, 800, PixelFormat::Rgb24, 300, 300);
    testimg::Fill(page, 0xFFFFFF);
    PageImage picture(2, 2, PixelFormat::Grey8);  // black, stretched to 142 x 591
    int calls = 0;
    auto renderer = [&](const std::string& text, int points, bool bold) {
        ++calls;
        EXPECT_EQ(text, "副本");
        EXPECT_EQ(points, 36);
        EXPECT_TRUE(bold);
        return PageImage(20, 10, PixelFormat::Grey8);  // a black box as "text"
    };
    StampWatermark(page, picture, 100, "副本", renderer);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Pixel(page, 20, 20), 0u);              // picture's top-left at (20, 20)
    EXPECT_EQ(Pixel(page, 20 + 141, 20 + 590), 0u);  // its bottom-right
    EXPECT_EQ(Pixel(page, 20 + 142, 20), 0xFFFFFFu);
    EXPECT_EQ(Pixel(page, 20, 20 + 591), 0xFFFFFFu);
    // Caption: x = (142 - 20) div 2 = 61, y = 621 - 10 - 10 = 601 in the stamp.
    EXPECT_EQ(Pixel(page, 20 + 61, 20 + 601), 0u);
    EXPECT_EQ(Pixel(page, 20 + 80, 20 + 610), 0u);
    EXPECT_EQ(Pixel(page, 20 + 60, 20 + 605), 0xFFFFFFu);
    EXPECT_EQ(Pixel(page, 20 + 61, 20 + 611), 0xFFFFFFu);

    // Without a renderer the caption is left out.
    PageImage plain(400, 800, PixelFormat::Rgb24, 300, 300);
    testimg::Fill(plain, 0xFFFFFF);
    StampWatermark(plain, picture, 100, "副本");
    EXPECT_EQ(Pixel(plain, 20 + 61, 20 + 601), 0xFFFFFFu);
}

TEST(WatermarkTest, StampKeepsClearOfTheCornerMarksFrameAndText) {
    const struct {
        FormAnchors anchors;
        bool leftEdge, top;  // the stamp stays at x 20, at y 20
    } cases[] = {
        {FormAnchors::None, true, true},     // a clear corner: the stamp stays at (20, 20)
        {FormAnchors::Anchor, true, false},  // a cross 0.8 .. 1.6 cm from the edges: below it
        {FormAnchors::Frame, false, false},  // a frame 1 cm from the edges: inside it
    };
    for (const auto& [anchors, leftEdge, top] : cases) {
        SCOPED_TRACE(static_cast<int>(anchors));
        FormPageOptions o;
        o.dpi = 200;
        o.anchors = anchors;
        const PageImage original = MakeFormPage(o);
        PageImage page = original;
        PageImage grey(4, 4, PixelFormat::Grey8);
        testimg::Fill(grey, 128);
        StampWatermark(page, grey, 70, "");
        const int w = 94, h = 394 + kStampCaptionBand;  // 1.2 x 5 cm at 200 dpi, and the caption band
        const PixelPoint at = StampPosition(original, w, h);
        EXPECT_EQ(at.x == 20, leftEdge);
        EXPECT_EQ(at.y == 20, top);
        EXPECT_LT(at.x + w, original.width() / 3);
        int inside = 0, outside = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const bool in = x >= at.x && x < at.x + w && y >= at.y && y < at.y + h;
                if (in) EXPECT_EQ(Pixel(original, x, y), 1u) << x << "," << y;  // nothing of the page covered
                if (Pixel(page, x, y) != Pixel(original, x, y)) ++(in ? inside : outside);
            }
        EXPECT_GT(inside, w * 394 / 4);  // the stamp is there
        EXPECT_EQ(outside, 0);
    }
}

}  // namespace
}  // namespace qs
