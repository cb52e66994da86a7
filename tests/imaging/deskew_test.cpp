/*
 * Checks how TDeskewTransform estimates and removes the skew of drawn and random one-bit pages.
 * Raw search results are compared with ReferenceEstimate, a slow second implementation of the same
 * arithmetic, so the two must agree exactly. Results of the default profile search are compared
 * with the arcsine of the drawn rise over the width, within a few hundredths of a degree. A
 * transform keeps its settings between calls, so tests that switch modes part way depend on the
 * order of their checks.
 */
#include "imaging/deskew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "imaging/bit_count.h"
#include "imaging/rotate_free.h"
#include "imaging/skew_pages.h"
#include "support/error.h"

namespace qs {
namespace {

using testpages::A4TextPage;
using testpages::WhitePage;

// The estimation written out directly: every segment of every line counted
// on its own.
SkewEstimate ReferenceEstimate(const PageImage& page, double maxAngle, bool fast) {
    SkewEstimate r;
    const int W = page.width(), H = page.height();
    // The largest offset is the rise of the steepest line over the full width: 2480 pixels at 5
    // degrees give 2480 * 0.08716 = 216 rows. The step is then 216 / 50 = 4 rows, about a tenth of
    // a degree. A step of 0 would make the offset loop endless, hence the lower limit of 1.
    r.MaxShift = static_cast<int>(std::lrint(W * std::sin(maxAngle * M_PI / 180.0)));
    r.Step = std::max(1, r.MaxShift / static_cast<int>(std::lrint(maxAngle * 10)));
    r.Band = std::max(2, static_cast<int>(std::lrint(page.yDpi() / 2.54 / 20)));
    const auto& pal = page.palette();
    const bool darkIsSet = pal[0].r || pal[0].g || pal[0].b;
    const int first = fast ? H / 4 : 0, rows = fast ? H / 2 : H;
    long long best = 0;
    // An offset s stands for a text line that climbs or falls s rows across the page: it is cut
    // into s + 1 level segments, each read one row below the one before. The offset whose line
    // counts vary most wins, because lines that follow the text alternate between full text and
    // empty gaps.
    for (int s = 0; s <= r.MaxShift; s += r.Step) {
        // Taking s off the rows leaves room for the last segment, so the lowest row read stays
        // inside the range. With 300 rows, s = 122 and a band of 12 there are 178 / 12 = 14 lines;
        // the last covers rows 156 to 278.
        const int seg = W / (s + 1), lines = (rows - s) / r.Band;
        if (lines <= 0) continue;
        std::vector<long long> down(lines), up(lines);
        for (int i = 0; i < lines; ++i) {
            const int t = first + i * r.Band;
            long long d = 0, u = 0;
            for (int k = 0; k <= s; ++k) {
                // d walks down from the left edge and u from the right edge, so u follows lines
                // that rise to the right. The division can leave pixels over: width 2480 with s =
                // 44 gives 45 segments of 55, and 5 pixels go uncounted.
                d += CountRunPixels(page.row(t + k), k * seg, seg);
                u += CountRunPixels(page.row(t + k), W - (k + 1) * seg, seg);
            }
            down[i] = darkIsSet ? d : W - d;
            up[i] = darkIsSet ? u : W - u;
        }
        auto spread = [&](const std::vector<long long>& c) {
            long long sum = 0, sq = 0;
            for (long long v : c) sum += v;
            // The mean is cut to a whole number: counts 1 and 2 give mean 1 and spread 1, not 0.5.
            // A different rounding in the tested code could make another offset win.
            const long long mean = sum / lines;
            for (long long v : c) sq += (v - mean) * (v - mean);
            return sq;
        };
        // The strict comparisons leave a tie with the earlier candidate: the smaller offset, and
        // falling before rising. At s = 0 both walks count the same pixels, so the second never
        // replaces the first. A blank page has spread 0 throughout and leaves Shift untouched.
        if (long long sd = spread(down); sd > best) best = sd, r.Shift = -s;
        if (long long su = spread(up); su > best) best = su, r.Shift = s;
    }
    // Rounded to hundredths of a degree: 44 / 2480 gives 1.0166, so 1.02. Adding 0.0 turns a
    // negative zero left by the rounding into a plain zero.
    r.Angle = std::nearbyint(std::asin(double(r.Shift) / W) * 180 / M_PI * 100) / 100 + 0.0;
    return r;
}

TEST(DeskewTest, MaxSkewAngleIsClampedAbsoluteValue) {
    // The sign has to go before the limits 1 and 45 apply: -3 gives 3, where clamping first would
    // give 1. NaN has its own row because it compares false with both limits.
    struct Case {
        double set, expect;
    } cases[] = {{60, 45}, {0.2, 1}, {-3, 3}, {5, 5}, {-60, 45}, {45, 45}, {1, 1}, {0, 1}, {NAN, 1}};
    for (const auto& c : cases) {
        TDeskewTransform t;
        t.SetMaxSkewAngle(c.set);
        EXPECT_EQ(t.MaxSkewAngle(), c.expect) << "set " << c.set;
    }
    TDeskewTransform defaults;
    EXPECT_EQ(defaults.MaxSkewAngle(), 5.0);
    EXPECT_FALSE(defaults.FastEstimation());
    EXPECT_FALSE(defaults.ImageExpansion());
}

TEST(DeskewTest, ParametersFollowWidthResolutionAndAngle) {
    struct Case {
        int width, dpi;
        double angle;
        int maxShift, step, band;
    } cases[] = {
        {2480, 300, 5, 216, 4, 6},  // A4 at 300 dpi with the defaults
        {1240, 150, 5, 108, 2, 3},  //
        {1654, 200, 5, 144, 2, 4},  //
        {2480, 300, 1, 43, 4, 6},   //
        {2480, 300, 45, 1754, 3, 6}, {4960, 600, 5, 432, 8, 12},
        {10, 50, 5, 1, 1, 2},  // step 0 becomes 1, band 1 becomes 2
    };
    for (const auto& c : cases) {
        TDeskewTransform t;
        t.SetMaxSkewAngle(c.angle);
        const SkewEstimate e = t.EstimateSkewDetail(WhitePage(c.width, 40, c.dpi));
        EXPECT_EQ(e.MaxShift, c.maxShift) << c.width << " px, " << c.angle << " degrees";
        EXPECT_EQ(e.Step, c.step) << c.width << " px, " << c.angle << " degrees";
        EXPECT_EQ(e.Band, c.band) << c.dpi << " dpi";
    }
}

// The row-by-row counting must give exactly what counting each segment on
// its own gives, whatever the page: random blocks and noise on small pages
// of odd sizes, both palette orders, both row ranges, many angles.
TEST(DeskewTest, EstimateMatchesDirectCountingOnRandomPages) {
    std::mt19937 rng(20240611);
    for (int iteration = 0; iteration < 150; ++iteration) {
        // The smallest sizes matter: a page 3 rows high has a fast range of 3 / 2 = 1 row, less
        // than the minimum band of 2, so no offset gets a line and no shift is found.
        const int W = std::uniform_int_distribution<int>(9, 300)(rng);
        const int H = std::uniform_int_distribution<int>(3, 160)(rng);
        const int dpis[] = {50, 72, 100, 150, 300};
        PageImage page = WhitePage(W, H, dpis[rng() % 5]);
        const int blocks = rng() % 30;
        for (int b = 0; b < blocks; ++b) {
            const int x0 = rng() % W, y0 = rng() % H, w = 1 + rng() % 60, h = 1 + rng() % 8;
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x) testpages::SetBlack(page, x, y);
        }
        for (int n = rng() % (W * H / 4 + 1); n > 0; --n) testpages::SetBlack(page, rng() % W, rng() % H);
        if (rng() % 2) {  // same picture with inverted bits: 1 is black
            for (int y = 0; y < H; ++y)
                for (int j = 0; j < page.stride(); ++j)
                    page.row(y)[j] = static_cast<std::uint8_t>(~page.row(y)[j]);
            page.palette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
        }
        TDeskewTransform t;
        t.SetRawSearch(true);
        t.SetMaxSkewAngle(std::uniform_real_distribution<double>(1, 45)(rng));
        t.SetFastEstimation(rng() % 2);
        const SkewEstimate want = ReferenceEstimate(page, t.MaxSkewAngle(), t.FastEstimation());
        SCOPED_TRACE(testing::Message()
                     << "iteration " << iteration << ": " << W << "x" << H << " at " << page.yDpi()
                     << " dpi, max " << t.MaxSkewAngle() << ", fast " << t.FastEstimation());
        for (SkewCounting counting : {SkewCounting::Auto, SkewCounting::Portable}) {
            t.SetCounting(counting);
            const SkewEstimate got = t.EstimateSkewDetail(page);
            EXPECT_EQ(got.Shift, want.Shift) << "counting " << static_cast<int>(counting);
            EXPECT_EQ(got.MaxShift, want.MaxShift);
            EXPECT_EQ(got.Step, want.Step);
            EXPECT_EQ(got.Band, want.Band);
            EXPECT_EQ(got.Angle, want.Angle);
        }
    }
}

// Pages wider than 65535 pixels need wider counters than the usual ones.
TEST(DeskewTest, VeryWidePagesMatchDirectCounting) {
    std::mt19937 rng(5);
    PageImage page = WhitePage(70001, 300, 600);
    for (int b = 0; b < 400; ++b) {
        const int x0 = rng() % 70001, y0 = rng() % 300, w = 1 + rng() % 3000, h = 1 + rng() % 20;
        for (int y = y0; y < std::min(300, y0 + h); ++y)
            for (int x = x0; x < std::min(70001, x0 + w); ++x) testpages::SetBlack(page, x, y);
    }
    TDeskewTransform t;
    t.SetRawSearch(true);
    t.SetMaxSkewAngle(1);  // MaxShift 1222, step 122: offsets 0 and 122 fit lines
    const SkewEstimate got = t.EstimateSkewDetail(page);
    // With a band of 12 the 300 rows hold 25 lines at offset 0, 14 at 122 and 4 at 244. At offset
    // 0 a line is one segment of 70001 pixels, so the set bits of a blank line already pass 65535.
    const SkewEstimate want = ReferenceEstimate(page, 1, false);
    EXPECT_EQ(got.Step, 122);
    EXPECT_EQ(got.Shift, want.Shift);
    EXPECT_EQ(got.Angle, want.Angle);
}

TEST(DeskewTest, TextLinesRisingToTheRightGiveAPositiveAngle) {
    struct Case {
        int rise;
        int shift;
        double searched;  // arcsin(shift / W)
    } cases[] = {
        {43, 44, 1.02},     // only multiples of 4 are tried
        {-43, -44, -1.02},  // falling lines
        {0, 0, 0.0},       {20, 20, 0.46}, {60, 60, 1.39},
    };
    for (const auto& c : cases) {
        const PageImage page = A4TextPage(c.rise, 7);
        // A new transform for each case starts with the profile search again, because SetRawSearch
        // below stays in force. The raw search lands on multiples of 4, so rise 43 gives 44, one
        // row off, and not 40.
        TDeskewTransform t;
        // The profile search finds the angle between the raw search's offsets.
        EXPECT_NEAR(t.EstimateSkew(page), std::asin(c.rise / 2480.0) * 180 / M_PI, 0.03) << "rise " << c.rise;
        t.SetRawSearch(true);
        const SkewEstimate raw = t.EstimateSkewDetail(page);
        EXPECT_EQ(raw.Shift, c.shift) << "rise " << c.rise;
        EXPECT_EQ(raw.Angle, c.searched) << "rise " << c.rise;
    }
}

TEST(DeskewTest, PaletteDecidesWhichBitsAreDark) {
    // The same text page stored with 1 = black and a palette that says so
    // estimates the same.
    PageImage page = A4TextPage(43, 3);
    PageImage inverted = page;
    for (auto& b : inverted.data()) b = static_cast<std::uint8_t>(~b);
    inverted.palette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
    // A first entry that is not pure black but dark grey counts as "not
    // black": set bits are dark.
    PageImage grey = inverted;
    // Only blue differs from black, and by just 1, so the test of the first entry has to look at
    // all three channels without a brightness threshold.
    grey.palette() = {Rgb{0, 0, 1}, Rgb{0, 0, 0}};
    TDeskewTransform raw;
    raw.SetRawSearch(true);
    const double want = TDeskewTransform().EstimateSkew(page);
    EXPECT_NEAR(want, 0.99, 0.03);
    for (const PageImage* p : {&page, &inverted, &grey}) {
        EXPECT_EQ(raw.EstimateSkewDetail(*p).Shift, 44);
        EXPECT_EQ(TDeskewTransform().EstimateSkew(*p), want);
    }
}

TEST(DeskewTest, FastEstimationLooksAtTheMiddleHalfOnly) {
    // Top and bottom quarters hold dense text falling 120 pixels, the middle
    // half sparser text rising 60 pixels.
    PageImage page = WhitePage(2480, 3508, 300);
    testpages::TextLayout falling;
    falling.rise = -120;
    falling.lineSpacing = 30;
    falling.lineHeight = 18;
    falling.lastRow = 3508 / 4 - 60;
    testpages::DrawText(page, falling);
    falling.firstRow = 3508 * 3 / 4 + 120;
    falling.lastRow = -1;
    testpages::DrawText(page, falling);
    testpages::TextLayout rising;
    rising.rise = 60;
    rising.lineSpacing = 100;
    rising.firstRow = 3508 / 4 + 80;
    rising.lastRow = 3508 * 3 / 4 - 80;
    testpages::DrawText(page, rising);

    // The settings add up on t: profile search on the full page, then on the middle half (rows 877
    // to 2630), then raw search on the middle half and on the full page.
    TDeskewTransform t;
    EXPECT_NEAR(t.EstimateSkew(page), -2.77, 0.03);  // arcsin(-120 / 2480)
    t.SetFastEstimation(true);
    EXPECT_NEAR(t.EstimateSkew(page), 1.39, 0.03);
    t.SetRawSearch(true);
    EXPECT_EQ(t.EstimateSkewDetail(page).Shift, 60);
    t.SetFastEstimation(false);
    EXPECT_EQ(t.EstimateSkewDetail(page).Shift, -112);
}

// A wide page of full black and white stripes: the spreads of the best
// offsets, 70 (about 2.43e9) and 77 (2.22e9), are beyond what 32 bits hold.
// Wrapped to 32 bits both would turn negative and 84 would win.
TEST(DeskewTest, LargeSpreadsDoNotOverflow) {
    const int W = 4250, H = 4000, rise = 77;  // MaxShift 370, step 7
    PageImage page = WhitePage(W, H, 300);
    for (int x = 0; x < W; ++x) {
        // off runs from 0 at the left edge to -76 at the right, so the stripes climb to the right
        // and y - off never goes negative, which keeps the stripe pattern regular. Stripes of 12
        // rows with a band of 6 get two line starts each.
        const int off = -rise * x / W;
        for (int y = 0; y < H; ++y)
            if (((y - off) / 12) % 2 == 0) testpages::SetBlack(page, x, y);
    }
    TDeskewTransform t;
    t.SetRawSearch(true);
    const SkewEstimate e = t.EstimateSkewDetail(page);
    EXPECT_EQ(e.Step, 7);
    EXPECT_EQ(e.Shift, 70);
}

TEST(DeskewTest, EmptyAndShortPagesEstimateZero) {
    TDeskewTransform t;
    EXPECT_EQ(t.EstimateSkew(WhitePage(2480, 3508)), 0.0);
    EXPECT_EQ(t.EstimateSkew(PageImage()), 0.0);
    // Shorter than one band: no complete line.
    PageImage strip = WhitePage(600, 5, 300);
    for (int x = 0; x < 600; x += 2) testpages::SetBlack(strip, x, 2);
    EXPECT_EQ(t.EstimateSkew(strip), 0.0);
    EXPECT_THROW(t.EstimateSkew(PageImage(10, 10, PixelFormat::Grey8)), Error);
}

TEST(DeskewTest, ApplyStraightensAndKeepsTheSize) {
    const PageImage page = A4TextPage(43, 11);
    TDeskewTransform t;
    PageImage out;
    t.Apply(page, out);
    EXPECT_EQ(out.width(), 2480);
    EXPECT_EQ(out.height(), 3508);
    EXPECT_EQ(out.format(), PixelFormat::Bw1);
    EXPECT_NEAR(t.EstimateSkew(out), 0.0, 0.02);
    const double angle = t.EstimateSkew(page);
    EXPECT_NEAR(angle, 0.99, 0.03);  // arcsin(43 / 2480); the source is unchanged

    t.SetImageExpansion(true);
    PageImage expanded = page;
    t.Apply(expanded);
    // The expected canvas uses the estimated angle, not the drawn rise, because Apply rotates by
    // its own estimate and a slightly different angle could change the size.
    const RotationGeometry g(2480, 3508, angle, true);
    EXPECT_EQ(expanded.width(), g.CanvasWidth);
    EXPECT_EQ(expanded.height(), g.CanvasHeight);
    EXPECT_GT(expanded.width(), 2480);
    // The uncovered corner is white.
    EXPECT_FALSE(testpages::IsBlack(expanded, 0, 0));
    EXPECT_FALSE(testpages::IsBlack(expanded, expanded.width() - 1, expanded.height() - 1));
}

TEST(DeskewTest, PagesWithoutSkewOrNotBlackAndWhiteComeOutUnchanged) {
    PageImage white = WhitePage(501, 303, 200);
    // Clears four bits, so pixels 80 to 83 are black. In the raw search's terms the band is 4 and
    // row 100 starts a line, so offset 0 reaches the spread 4 * 4 = 16. No other offset can exceed
    // that, and the tie stays with 0.
    white.row(100)[10] = 0x0F;
    PageImage out;
    TDeskewTransform().Apply(white, out);
    EXPECT_EQ(out.data(), white.data());
    EXPECT_EQ(out.width(), 501);

    PageImage grey(37, 29, PixelFormat::Grey8);
    for (std::size_t i = 0; i < grey.data().size(); ++i) grey.data()[i] = static_cast<std::uint8_t>(i * 7);
    PageImage greyOut;
    TDeskewTransform().Apply(grey, greyOut);
    EXPECT_EQ(greyOut.format(), PixelFormat::Grey8);
    EXPECT_EQ(greyOut.data(), grey.data());
    PageImage inPlace = grey;
    TDeskewTransform().Apply(inPlace);
    EXPECT_EQ(inPlace.data(), grey.data());

    PageImage empty;
    TDeskewTransform().Apply(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace qs
