// Anchors on generated forms, fitting a page to its form, the view zoom onto
// a site, form line removal and mark counts on empty and filled boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "imaging/anchors.h"
#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "imaging/marks.h"
#include "support/error.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// Draws pages whose geometry is known in advance, runs the anchor, fitting, zoom, line removal and
// mark counting code on them, and compares the results with pixel positions and black pixel
// counts. Corners found by FindPageAnchors are what FitPageToForm, ZoomToSite and MarkCounter
// measure from, so an error there shifts everything after it. The pixel helpers read 1-bit rows
// with the leftmost pixel in the highest bit and a cleared bit meaning black: x = 10 is bit 5 of
// byte 1. They check no bounds, so callers must stay on the page.
bool Black(const PageImage& p, int x, int y) {
    return !((p.row(y)[x >> 3] >> (7 - (x & 7))) & 1u);
}

// Right and bottom are exclusive, so {100, 100, 160, 160} covers 60 x 60 = 3600 pixels. The
// rectangle is not cut to the page.
long BlackIn(const PageImage& p, const ImageRect& r) {
    long n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += Black(p, x, y);
    return n;
}

// The tolerance applies to each axis on its own, not to the distance, and a miss on x still lets y
// be checked and reported.
void ExpectNear(ImagePoint found, ImagePoint expected, int tolerance, const std::string& what) {
    EXPECT_LE(std::abs(found.x - expected.x), tolerance) << what << " x " << found.x << " vs " << expected.x;
    EXPECT_LE(std::abs(found.y - expected.y), tolerance) << what << " y " << found.y << " vs " << expected.y;
}

// The points are preset to odd values so that a reset can be told from a point left alone: only
// the top-left one goes back to zero, and the size comes from the page.
TEST(FindPageAnchors, NoneGivesThePageAndLeavesTheOtherPoints) {
    PageGenerator g(640, 480, 200, 1);
    PageAnchors a;
    a.topLeft = {5, 5};
    a.topRight = {7, 8};
    a.bottomLeft = {9, 10};
    FindPageAnchors(g.page(), AnchorType::None, a);
    EXPECT_EQ(a.topLeft, (ImagePoint{0, 0}));
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    EXPECT_EQ(a.topRight, (ImagePoint{7, 8}));
    EXPECT_EQ(a.bottomLeft, (ImagePoint{9, 10}));
}

TEST(FindPageAnchors, BlankPageFallsBackToThePageCorners) {
    PageGenerator g(1700, 2200, 200, 1);
    for (AnchorType type : {AnchorType::Anchor, AnchorType::Frame}) {
        PageAnchors a;
        FindPageAnchors(g.page(), type, a);
        EXPECT_EQ(a.topLeft, (ImagePoint{0, 0}));
        EXPECT_EQ(a.topRight, (ImagePoint{1700, 0}));
        EXPECT_EQ(a.bottomLeft, (ImagePoint{0, 2200}));
        EXPECT_EQ(a.width, 1700);
        EXPECT_EQ(a.height, 2200);
        // At 200 dpi, 27.94 x 21.59 cm is 2200 x 1700 pixels, the size of this page. The fit must
        // leave it unchanged, which also keeps the page valid for the second anchor type.
        EXPECT_EQ(FitPageToForm(g.page(), a.topLeft, a.topRight, a.bottomLeft, "27.94", "21.59"), "");
        EXPECT_EQ(g.page().width(), 1700);
    }
}

// MakeFormPage reports where it drew the corners in the layout, and those positions are the
// expected values. The cross tolerance grows with resolution: 8 pixels at 200 dpi, 12 at 300.
TEST(FindPageAnchors, GeneratedFormsAtBothResolutions) {
    for (int dpi : {200, 300}) {
        for (FormAnchors kind : {FormAnchors::Anchor, FormAnchors::Frame}) {
            FormPageOptions o;
            o.dpi = dpi;
            o.anchors = kind;
            o.caseNo = "C123";
            o.marks = {true, false};
            FormPageLayout layout;
            const PageImage page = MakeFormPage(o, &layout);
            PageAnchors a;
            FindPageAnchors(page, kind == FormAnchors::Anchor ? AnchorType::Anchor : AnchorType::Frame, a);
            const std::string what =
                std::to_string(dpi) + (kind == FormAnchors::Anchor ? " anchor" : " frame");
            // A cross is found inside its crossing, a frame at its outer corner.
            const int tolerance = kind == FormAnchors::Anchor ? dpi / 25 : 0;
            ExpectNear(a.topLeft, layout.topLeft, tolerance, what + " top-left");
            ExpectNear(a.topRight, layout.topRight, tolerance, what + " top-right");
            ExpectNear(a.bottomLeft, layout.bottomLeft, tolerance, what + " bottom-left");
            // The size is the span between the found corners, not the page size, so it is checked
            // against the found points rather than the layout.
            EXPECT_EQ(a.width, a.topRight.x - a.topLeft.x);
            EXPECT_EQ(a.height, a.bottomLeft.y - a.topLeft.y);
        }
    }
}

TEST(FindPageAnchors, LeftAnchorsBeyondOneInchFoundOnTheWideSearch) {
    // Crosses 2.5 inches in from the left: the one-inch search misses them.
    PageGenerator g(1700, 2200, 200, 1);
    g.Cross(500, 120, 30, 8);
    g.Cross(500, 2080, 30, 8);
    // This cross is 120 pixels from the right edge, within one inch at 200 dpi, so the top-right
    // corner needs no wide search.
    g.Cross(1580, 120, 30, 8);
    PageAnchors a;
    FindPageAnchors(g.page(), AnchorType::Anchor, a);
    ExpectNear(a.topLeft, {500, 120}, 6, "top-left");
    ExpectNear(a.bottomLeft, {500, 2080}, 6, "bottom-left");
    ExpectNear(a.topRight, {1580, 120}, 6, "top-right");
    // No second try for the top-right corner.
    PageGenerator h(1700, 2200, 200, 1);
    // Here the cross is 500 pixels from the right edge, as far in as the left ones above. The same
    // anchors object is reused, so the fallback must also overwrite the 1580 found before.
    h.Cross(1200, 120, 30, 8);
    FindPageAnchors(h.page(), AnchorType::Anchor, a);
    EXPECT_EQ(a.topRight, (ImagePoint{1700, 0}));
}

TEST(FindPageAnchors, SolidBlotIsNoAnchor) {
    // A filled square has black diagonal points around its inside pixels.
    PageGenerator g(1700, 2200, 200, 1);
    // The square lies less than one inch (200 pixels) from both edges, so it is turned down for
    // its shape and not for its place.
    g.Fill({100, 100, 160, 160});
    PageAnchors a;
    FindPageAnchors(g.page(), AnchorType::Anchor, a);
    EXPECT_EQ(a.topLeft, (ImagePoint{0, 0}));
}

// The form is 2200 pixels high and 1600 wide at 200 dpi. In the first case the anchors span 1600
// across and 2180 down, so the width stays 1800 and the height becomes 2400 * 2200 / 2180 = 2422.
// An empty result means the page was left alone; otherwise the text gives old height, old width,
// new height and new width.
TEST(FitPageToForm, ResizesToTheFormOrLeavesThePage) {
    struct Case {
        ImagePoint tl, tr, bl;
        const char* height;
        const char* width;
        const char* result;
        int newW, newH;
    };
    // For the slanted case, the left edge leans 50 pixels over 2180 (1.31 degrees) and the top
    // edge 2 over 1600 (0.07 degrees), which leaves the corner 1.24 degrees off square. The page
    // corners case is what FindPageAnchors returns when it finds nothing: it must not be scaled,
    // although its spans differ from the form.
    const Case cases[] = {
        {{100, 120},
         {1700, 118},
         {102, 2300},
         "27.94",
         "20.32",
         "原長2400,原寬1800,長變動2422,寬變動1800",
         1800,
         2422},
        {{100, 120}, {1700, 118}, {150, 2300}, "27.94", "20.32", "", 1800, 2400},  // 1.24 degrees off
        {{100, 120}, {1700, 118}, {100, 120}, "27.94", "20.32", "", 1800, 2400},   // undefined angle
        {{100, 120}, {100, 118}, {102, 2300}, "27.94", "20.32", "", 1800, 2400},   // undefined angle
        {{0, 0}, {1800, 0}, {0, 2400}, "27.94", "20.32", "", 1800, 2400},          // page corners
        {{100, 100}, {1700, 100}, {100, 2300}, "27.94", "20.32", "", 1800, 2400},  // already fits
        {{100, 120}, {1700, 118}, {102, 2300}, "0", "20.32", "", 1800, 2400},
        {{100, 120}, {1700, 118}, {102, 2300}, "27.94", "wide", "", 1800, 2400},
        {{1700, 120}, {100, 118}, {1702, 2300}, "27.94", "20.32", "", 1800, 2400},  // spans the wrong way
    };
    for (const Case& c : cases) {
        PageGenerator g(1800, 2400, 200, 1);
        EXPECT_EQ(FitPageToForm(g.page(), c.tl, c.tr, c.bl, c.height, c.width), c.result) << c.result;
        EXPECT_EQ(g.page().width(), c.newW);
        EXPECT_EQ(g.page().height(), c.newH);
    }
}

// A site is left, top, right, bottom in centimetres from the top-left anchor. At 200 dpi 1 cm
// rounds to 79 pixels, so the site starts at 100 + 79 = 179 across and 120 + 79 = 199 down; the
// scroll stops one margin short of that, and the marker is placed relative to the scrolled view.
TEST(ZoomToSite, ZoomScrollAndMarker) {
    // Fits at 100 %: margins of 0.3 inch (60 px) left and 0.2 inch (40 px) above.
    SiteZoom z = ZoomToSite(800, 600, 200, 200, "1,1,3,2", {100, 120});
    EXPECT_EQ(z.zoom, 100.0);
    EXPECT_FALSE(z.smoothed);
    EXPECT_EQ(z.scrollX, 179 - 60);
    EXPECT_EQ(z.scrollY, 199 - 40);
    EXPECT_EQ(z.marker, (ImageRect{60, 40, 60 + 157, 40 + 78}));
    // Too large for the view: zoomed to 780 / (60 + 787) of the size.
    z = ZoomToSite(800, 600, 200, 200, "1,1,11,8", {100, 120});
    // The zoom is about 92.09 %, and scaled positions are cut, not rounded: 179 becomes 164.8 and
    // then 164, and the 60-pixel margin becomes 55. The marker's far edges are scaled from the
    // page position before the scroll is taken off, hence 889 - 164.
    EXPECT_NEAR(z.zoom, 78000.0 / 847.0, 1e-9);
    EXPECT_TRUE(z.smoothed);
    EXPECT_EQ(z.scrollX, 164 - 55);
    EXPECT_EQ(z.scrollY, 183 - 36);
    EXPECT_EQ(z.marker, (ImageRect{55, 36, 55 + 889 - 164, 36 + 690 - 183}));
    EXPECT_EQ(SiteZoom::kMarkerColour, 0xFEFAADu);
    EXPECT_THROW(ZoomToSite(800, 600, 200, 200, "1,1,3", {0, 0}), Error);
}

// Runs of RemoveFormLines on small drawings: whether anything is left.
TEST(RemoveFormLines, LinesGoMarksAndDashesStay) {
    // The window is the whole page unless a case narrows it, which is needed where only part of
    // the drawing should go.
    struct Case {
        const char* what;
        void (*draw)(PageGenerator&);
        bool erased;
        ImageRect looked = {0, 0, 320, 260};  // where the drawing is expected gone or kept
    };
    const Case cases[] = {
        {"120-pixel hairline",
         [](PageGenerator& g) {
             g.Fill({100, 100, 220, 101});
         },
         true},
        {"120-pixel vertical hairline",
         [](PageGenerator& g) {
             g.Fill({100, 60, 101, 180});
         },
         true},
        {"filled 60x60 square",
         [](PageGenerator& g) {
             g.Fill({100, 100, 160, 160});
         },
         false},
        {"20-pixel dash",
         [](PageGenerator& g) {
             g.Fill({100, 100, 120, 102});
         },
         false},
        {"50-pixel line turning down at both ends",
         [](PageGenerator& g) {
             g.Fill({100, 100, 150, 102});
             g.Fill({100, 100, 102, 140});
             g.Fill({148, 100, 150, 140});
         },
         true,
         {90, 96, 160, 104}},  // the sides stay: nothing joins their lower ends
        {"50-pixel line on its own",
         [](PageGenerator& g) {
             g.Fill({100, 100, 150, 102});
         },
         false},
        {"box of 50 pixels",
         [](PageGenerator& g) {
             g.Box({100, 100, 150, 150}, 2);
         },
         true},
    };
    for (const Case& c : cases) {
        PageGenerator g(320, 260, 300, 1);
        c.draw(g);
        PageImage page = g.page();
        // Counted in the same window before removal, so a drawing that should stay must keep its
        // exact pixel count, not merely leave something behind.
        const long before = BlackIn(page, c.looked);
        RemoveFormLines(page, 4);
        const long after = BlackIn(page, c.looked);
        if (c.erased)
            EXPECT_EQ(after, 0) << c.what;
        else
            EXPECT_EQ(after, before) << c.what;
    }
}

// Nine or more open rows exceed a sensitivity of 4, so the line stays, but fit within 10, so it
// goes. A higher value therefore removes more.
TEST(RemoveFormLines, SensitivityDecidesHowFarTheSidesMustReach) {
    // Sides that go down 16 rows leave at least 9 of the 25 rows below the
    // line's ends open.
    PageGenerator g(320, 260, 300, 1);
    g.Fill({100, 100, 150, 102});
    g.Fill({100, 100, 102, 116});
    g.Fill({148, 100, 150, 116});
    // Removal changes the page in place, so each sensitivity gets its own copy of the drawing.
    PageImage strict = g.page(), loose = g.page();
    RemoveFormLines(strict, 4);
    RemoveFormLines(loose, 10);
    EXPECT_GT(BlackIn(strict, {100, 98, 150, 104}), 0);
    EXPECT_EQ(BlackIn(loose, {100, 98, 150, 104}), 0);
}

class MarkFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder,
        // which TearDown deletes whole.
        dir_ = fs::temp_directory_path() / ("qs_marks_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Filled boxes must count more than a third of their area and empty ones less than a fiftieth, so
// the printed outline has to be gone before counting.
TEST_F(MarkFiles, FilledAndEmptyBoxesOnGeneratedForms) {
    for (int dpi : {200, 300}) {
        FormPageOptions o;
        o.dpi = dpi;
        o.marks = {true, false, true, false};
        FormPageLayout layout;
        const fs::path file = dir_ / ("form" + std::to_string(dpi) + ".tif");
        saveImage(file, MakeFormPage(o, &layout));
        PageAnchors a;
        FindPageAnchors(loadImage(file), AnchorType::Anchor, a);
        MarkCounter counter;
        for (std::size_t i = 0; i < o.marks.size(); ++i) {
            const long area = static_cast<long>(layout.markBoxes[i].width()) * layout.markBoxes[i].height();
            // Only the first call names the file; the empty path in later calls counts on the page
            // already loaded.
            const long n =
                counter.CountMarkPixels(i == 0 ? file : fs::path(), layout.markSites[i], 4, a.topLeft);
            if (o.marks[i])
                EXPECT_GT(n, area / 3) << dpi << " dpi mark " << i;
            else
                EXPECT_LT(n, area / 50) << dpi << " dpi mark " << i;
        }
    }
}

TEST_F(MarkFiles, CleanedCopyIsMadeOncePerPageFile) {
    PageGenerator g(600, 400, 200, 1);
    g.Fill({100, 100, 160, 160});
    const fs::path a = dir_ / "a.tif", b = dir_ / "b.tif";
    saveImage(a, g.page());
    saveImage(b, PageGenerator(600, 400, 200, 1).page());
    MarkCounter counter;
    EXPECT_EQ(counter.CountMarkPixels({}, "0,0,2,2", 4, {0, 0}), 0);  // nothing loaded yet
    std::string line;
    // With the anchor at (20, 10), 1 cm is 79 pixels and 2.54 cm is 200, giving the region 99,89
    // to 220,210. It holds the whole square, hence 3600.
    EXPECT_EQ(counter.CountMarkPixels(a, "1,1,2.54,2.54", 4, {20, 10}, &line), 60 * 60);
    EXPECT_EQ(line, "UpLPoint=(20,10);1,1,2.54,2.54;99,89,220,210");
    // The same file again is not read again, even though it changed on disk.
    saveImage(a, PageGenerator(600, 400, 200, 1).page());
    EXPECT_EQ(counter.CountMarkPixels(a, "0,0,3,3", 4, {0, 0}), 3600);
    // A different path does cause a load, and this file is blank.
    EXPECT_EQ(counter.CountMarkPixels(b, "0,0,3,3", 4, {0, 0}), 0);
    // Past the right and bottom edges the site is cut to the page; wholly
    // outside it counts nothing.
    PageGenerator edge(600, 400, 200, 1);
    edge.Fill({580, 380, 600, 400});
    counter.SetPage("edge", edge.page(), 4);
    // The log line keeps the uncut region, 551,354 to 709,472, while counting stops at the 600 x
    // 400 page edge and finds the 20 x 20 square.
    EXPECT_EQ(counter.CountMarkPixels({}, "7,4.5,9,6", 4, {0, 0}, &line), 400);
    EXPECT_EQ(line, "UpLPoint=(0,0);7,4.5,9,6;551,354,709,472");
    EXPECT_EQ(counter.CountMarkPixels({}, "-9,-9,-8,-8", 4, {0, 0}), 0);
    EXPECT_THROW(counter.CountMarkPixels({}, "1,2", 4, {0, 0}), Error);
}

TEST_F(MarkFiles, UnreadablePageIsAnErrorAndDropsTheOldPage) {
    const fs::path bad = dir_ / "bad.tif";
    std::ofstream(bad) << "II*\0not really a tiff";
    MarkCounter counter;
    // A page is set first so that the failed load has something to drop; otherwise HasPage would
    // be false in any case.
    counter.SetPage("old", PageGenerator(100, 100, 200, 1).page(), 4);
    EXPECT_THROW(counter.CountMarkPixels(bad, "0,0,1,1", 4, {0, 0}), Error);
    EXPECT_FALSE(counter.HasPage());
    // After the failure an empty path counts zero, so marks of the earlier page cannot be taken
    // for those of the unreadable one.
    EXPECT_EQ(counter.CountMarkPixels({}, "0,0,1,1", 4, {0, 0}), 0);
}

}  // namespace
}  // namespace qs
