// The viewer model on a real case store with real page files: which pages
// the strip shows, selection and paging, rotation and deskew written back
// to the files, mouse tools, the wheel, zoom geometry and the scan pane.
#include <gtest/gtest.h>

#include <fstream>

#include "imaging/deskew.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "imaging/skew_pages.h"
#include "imaging/tiff_codec.h"
#include "store/page_name.h"
#include "store/store_fixture.h"
#include "support/error.h"
#include "viewer/viewer_model.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A small 1-bit page, wider than high when `landscape`, with a black block
// in its top-left corner so a turn can be seen.
// At 36 dpi a portrait page becomes 15 x 30 pixels, which the 150 x 250
// thumbnail panel shows exactly 250 high.
PageImage SmallBwPage(bool landscape = false) {
    PageImage p = testpages::WhitePage(landscape ? 250 : 125, landscape ? 125 : 250, 300);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) testpages::SetBlack(p, x, y);
    return p;
}

// Records the wait panel; answers nothing else.
class WaitRecorder : public Operator {
  public:
    void message(const std::string&) override {}
    ConfirmAnswer confirm(const std::string&) override { return ConfirmAnswer::Cancel; }
    bool input(const std::string&, const std::string&, std::string&) override { return false; }
    std::vector<std::string> openFiles(const std::string&, const std::string&) override { return {}; }
    void showWait(const std::string& text) override {
        waitTexts.push_back(text);
        waitShown = true;
    }
    void setWaitProgress(int, int) override {}
    void hideWait() override { waitShown = false; }
    void pump() override { ++pumps; }
    std::vector<std::string> waitTexts;
    bool waitShown = false;
    int pumps = 0;
};

class ViewerTest : public test::StoreTest {
  protected:
    ViewerModel& V() {
        if (!viewer) {
            viewer = std::make_unique<ViewerModel>(Ops(), scan, &op);
            viewer->LayoutPanes(800, 600);
            viewer->StripViewHeight = 600;
        }
        return *viewer;
    }

    // Folder with real G4 page files (names as given) and its page list.
    void AddImageFolder(const std::string& caseId, const std::string& folder, const Lines& pages) {
        const fs::path d = CaseDir(caseId) / folder;
        fs::create_directories(d);
        for (const std::string& p : pages) saveImage(d / p, SmallBwPage());
        WritePageList(d, pages);
    }

    struct Folder {
        std::string folder;
        Lines pages;
    };
    void AddImageCase(const std::string& caseId, const std::vector<Folder>& folders) {
        fs::create_directories(CaseDir(caseId));
        std::vector<CaseDocEntry> entries;
        for (const Folder& f : folders) {
            entries.push_back({f.folder, 1});
            AddImageFolder(caseId, f.folder, f.pages);
        }
        WriteCaseDocList(CaseDir(caseId), entries);
        Lines cases = ReadCaseList(work);
        cases.push_back(caseId);
        WriteCaseList(work, cases);
    }

    static Lines Pages(int count, const std::string& formId, int from = 1) {
        Lines out;
        for (int i = 0; i < count; ++i) out.push_back(MakePageName(from + i, formId, ".tif"));
        return out;
    }

    // A case of `n` pages in APPL0001 shown as a document.
    void ShowDocument(int n) {
        AddImageCase("C1", {{"APPL0001", Pages(n, "APPL00010100001")}});
        V().ShowThumbnails(CaseDir("C1"), "APPL0001");
    }

    std::vector<int> Marked() {
        std::vector<int> out;
        for (std::size_t i = 0; i < V().Thumbs.size(); ++i)
            if (V().Thumbs[i].Marked) out.push_back(static_cast<int>(i) + 1);
        return out;
    }

    ScanSettings scan;
    WaitRecorder op;
    std::unique_ptr<ViewerModel> viewer;
};

TEST_F(ViewerTest, CaseViewShowsEveryPageWithTheAttachmentsLastDecodingThemAsTheyComeIntoView) {
    AddImageCase("C1", {{"APPL0001", Pages(20, "APPL00010100001")},
                        {"IDCP0001", Pages(8, "IDCP00010100001")},
                        {"WHDC0001", Pages(3, "WHDC00010100001")}});  // warehouse: not this session's
    AddImageFolder("C1", Ops().FAttachFolder(), Pages(5, ""));
    V().ShowThumbnails(CaseDir("C1"), "ShowAll");
    ASSERT_EQ(V().Thumbs.size(), 33u);  // over 30 pages: still every one
    EXPECT_EQ(V().ThumbnailDecodes(), kEagerThumbnails) << "only the first ones are decoded at once";
    for (std::size_t i = 0; i < V().Thumbs.size(); ++i) {
        const Thumbnail& t = V().Thumbs[i];
        EXPECT_FALSE(t.File.empty());
        EXPECT_EQ(t.HasPage(), i < static_cast<std::size_t>(kEagerThumbnails)) << i;
    }
    EXPECT_EQ(V().Thumbs[0].File, CaseDir("C1") / "APPL0001" / "001_APPL00010100001.tif");
    EXPECT_EQ(V().Thumbs[28].File.parent_path().filename(), Ops().FAttachFolder());
    EXPECT_EQ(V().Thumbs[32].File.parent_path().filename(), Ops().FAttachFolder());
    // The first page is selected and shown, fitted.
    EXPECT_EQ(V().FCurThumb, 1);
    EXPECT_EQ(V().ISB1().File, V().Thumbs[0].File);
    EXPECT_EQ(V().ISB1().Zoom, ZoomMode::zmFitToPage);
    ASSERT_FALSE(op.waitTexts.empty());
    EXPECT_EQ(op.waitTexts.back(), "影像顯示中,請稍候");
    EXPECT_FALSE(op.waitShown);

    // Scrolled to the end: the thumbnails there (and one band before) come
    // into view and are decoded; those far above are not asked for.
    const int height = 600;
    const std::vector<int> atEnd = V().ThumbnailsInView(V().StripContentHeight() - height, height);
    ASSERT_FALSE(atEnd.empty());
    EXPECT_EQ(atEnd.back(), 33);
    EXPECT_GT(atEnd.front(), kEagerThumbnails);
    for (int n : atEnd) EXPECT_TRUE(V().LoadThumbnail(n)) << n;
    for (int n : atEnd) {
        EXPECT_TRUE(V().Thumbs[static_cast<std::size_t>(n - 1)].HasPage());
        EXPECT_EQ(V().Thumbs[static_cast<std::size_t>(n - 1)].Image.width(),
                  15);  // 125 px at 300 dpi at 36 dpi
    }
    EXPECT_FALSE(V().LoadThumbnail(33)) << "decoded once";
    EXPECT_FALSE(V().LoadThumbnail(0));
    EXPECT_FALSE(V().LoadThumbnail(34));

    // Reselecting the case decodes nothing again.
    const int decodes = V().ThumbnailDecodes();
    V().ShowThumbnails(CaseDir("C1"), "ShowAll");
    EXPECT_EQ(V().ThumbnailDecodes(), decodes);
}

TEST_F(ViewerTest, FormViewShowsItsPagesAndADamagedPageStaysSelectable) {
    Lines pages = {"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003_APPL00010100001.tif",
                   "004_APPL00010100001.tif"};
    AddImageCase("C1", {{"APPL0001", pages}});
    test::writeBytes(CaseDir("C1") / "APPL0001" / pages[2], "damaged");

    V().ShowThumbnails(CaseDir("C1"), "APPL0001", std::string("APPL00010100001"), 3);
    ASSERT_EQ(V().Thumbs.size(), 3u);
    EXPECT_EQ(V().Thumbs[0].File.filename(), pages[0]);
    EXPECT_EQ(V().Thumbs[1].File.filename(), pages[2]);
    EXPECT_FALSE(V().Thumbs[1].HasPage());  // the build went on past it
    EXPECT_EQ(V().Thumbs[1].Panel.Height, kThumbHeight);
    EXPECT_TRUE(V().Thumbs[2].HasPage());
    EXPECT_NE(V().LastLoadError.find(pages[2]), std::string::npos);

    // Selecting the damaged page: it is in the selection, the pane is empty.
    V().SelectThumbnail(2);
    EXPECT_EQ(V().FSelectedPages, std::vector<fs::path>{V().Thumbs[1].File});
    EXPECT_FALSE(V().ISB1().HasPage());
    V().SpeedButton16Click();  // nothing to rotate
    EXPECT_EQ(FileBytes(CaseDir("C1") / "APPL0001" / pages[2]), "damaged");

    // The document view: one thumbnail per page, stacked 4 pixels apart.
    V().ShowThumbnails(CaseDir("C1"), "APPL0001");
    ASSERT_EQ(V().Thumbs.size(), 4u);
    EXPECT_EQ(V().Thumbs[0].Panel.Top, 4);
    EXPECT_EQ(V().Thumbs[0].Panel.Height, 250);
    EXPECT_EQ(V().Thumbs[1].Panel.Top, 258);
    EXPECT_EQ(V().Thumbs[0].Marker(), (ViewRect{0, 0, 158, 258}));
}

TEST_F(ViewerTest, SelectionWithShiftAndCtrl) {
    ShowDocument(6);
    const KeyMods none, shift{true, false}, ctrl{false, true};
    struct Step {
        int thumb;
        KeyMods mods;
        std::vector<int> marked;
        int current;
    } steps[] = {
        {2, none, {2}, 2},           {5, shift, {2, 3, 4, 5}, 5}, {3, ctrl, {2, 4, 5}, 3},
        {6, ctrl, {2, 4, 5, 6}, 6},  {4, shift, {4, 5, 6}, 4},  // the range from the current thumbnail
        {1, shift, {1, 2, 3, 4}, 1}, {1, ctrl, {2, 3, 4}, 1},   // the current one unmarked, still shown
        {6, none, {6}, 6},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "click " << s.thumb);
        V().SelectThumbnail(s.thumb, s.mods);
        EXPECT_EQ(Marked(), s.marked);
        EXPECT_EQ(V().FCurThumb, s.current);
        ASSERT_EQ(V().FSelectedPages.size(), s.marked.size());
        for (std::size_t i = 0; i < s.marked.size(); ++i)
            EXPECT_EQ(V().FSelectedPages[i], V().Thumbs[s.marked[i] - 1].File);
        EXPECT_EQ(V().ISB1().File, V().Thumbs[s.current - 1].File);
    }
}

TEST_F(ViewerTest, PagingStopsAtTheEndsAndKeepsTheCurrentThumbnailInView) {
    ShowDocument(5);  // panels 250 high at 4, 258, 512, 766, 1020
    V().StripViewHeight = 400;
    V().PrePageBtnClick();
    EXPECT_EQ(V().FCurThumb, 1);
    EXPECT_EQ(V().StripScrollY, 0);

    V().NextPageBtnClick();  // thumbnail 2 ends at 508: scrolled so it ends 8 above the edge
    EXPECT_EQ(V().FCurThumb, 2);
    EXPECT_EQ(V().StripScrollY, 508 + 8 - 400);   // 116
    V().ArrowKey(false, /*editHasFocus=*/false);  // Down without the edit box's focus
    EXPECT_EQ(V().FCurThumb, 2);
    V().ArrowKey(false, true, KeyMods{true, false});  // Shift+Down extends the selection
    EXPECT_EQ(V().FCurThumb, 3);
    EXPECT_EQ(Marked(), (std::vector<int>{2, 3}));
    V().NextPageBtnClick();
    V().NextPageBtnClick();
    EXPECT_EQ(V().FCurThumb, 5);
    const int bottom = V().StripScrollY;
    EXPECT_EQ(bottom, V().StripContentHeight() - 400);  // no further than the strip goes
    V().NextPageBtnClick();
    EXPECT_EQ(V().FCurThumb, 5);
    EXPECT_EQ(V().StripScrollY, bottom);

    V().ArrowKey(true, true);  // Up: thumbnail 4 at 766, 4 pixels below the top
    EXPECT_EQ(V().FCurThumb, 4);
    EXPECT_EQ(V().StripScrollY, 762);
    V().PrePageBtnClick();
    V().PrePageBtnClick();  // thumbnail 2 at 258: 4 pixels below the top
    EXPECT_EQ(V().FCurThumb, 2);
    EXPECT_EQ(V().StripScrollY, 254);
}

TEST_F(ViewerTest, RotationWritesTheFileInItsOwnFormatAndUpdatesTheThumbnail) {
    AddImageCase("C1", {{"APPL0001", {"001_APPL00010100001.tif", "002_APPL00010200001.jpg"}}});
    const fs::path jpg = CaseDir("C1") / "APPL0001" / "002_APPL00010200001.jpg";
    PageImage grey = SmallBwPage(true);
    toGrey(grey);
    saveImage(jpg, grey, {90});
    scan.JpegQuality = 40;
    V().ShowThumbnails(CaseDir("C1"), "APPL0001");
    V().SelectThumbnail(2, KeyMods{true, false});
    ASSERT_EQ(V().FSelectedPages.size(), 2u);
    V().SelectThumbnail(1, KeyMods{false, true});  // current 1, only 2 marked
    const fs::path tif = V().Thumbs[0].File;
    const int decodes = V().ThumbnailDecodes();

    V().SpeedButton16Click();  // 90 degrees clockwise
    const PageImage turned = loadImage(tif);
    EXPECT_EQ(imageFileInfo(tif)[0].compression, "G4");
    ASSERT_EQ(turned.format(), PixelFormat::Bw1);
    ASSERT_EQ(turned.width(), 250);
    EXPECT_TRUE(testpages::IsBlack(turned, 249, 0));  // the corner block went to the top right
    EXPECT_FALSE(testpages::IsBlack(turned, 0, 0));
    EXPECT_EQ(V().ISB1().Image.data(), turned.data());
    EXPECT_EQ(V().Thumbs[0].Image.width(), 30);  // the thumbnail turned too, without a decode
    EXPECT_EQ(V().Thumbs[0].Image.height(), 15);
    EXPECT_EQ(V().ThumbnailDecodes(), decodes);
    EXPECT_EQ(Marked(), std::vector<int>{1});  // the current thumbnail selected again

    V().SelectThumbnail(2);
    PageImage expected = loadImage(jpg);
    rotate(expected, 270);
    V().SpeedButton14Click();  // a JPEG page stays a JPEG file, at the session's quality
    const auto encoded = encodeImage(expected, ".jpg", {40});
    EXPECT_EQ(FileBytes(jpg), std::string(encoded.begin(), encoded.end()));
    EXPECT_EQ(V().Thumbs[1].Image.width(), 15);

    V().ClearFrom(1);  // an empty pane: nothing happens
    const std::string before = FileBytes(tif);
    V().SpeedButton15Click();
    EXPECT_EQ(FileBytes(tif), before);
}

TEST_F(ViewerTest, MouseToolsToggleAndEveryRotationResetsTheCheck) {
    ShowDocument(2);
    const fs::path file = V().Thumbs[0].File;
    EXPECT_TRUE(V().PaneMouseDown(0));  // no tool: a press starts dragging the page
    V().FCClick(kToolPan);
    EXPECT_EQ(V().FMouseTool, kToolPan);
    for (const PagePane& p : V().Panes) EXPECT_EQ(p.MouseTool, kToolPan);
    EXPECT_FALSE(V().PaneMouseDown(0));
    V().PaneMouseMove(1);  // over an empty pane: its tool is removed
    EXPECT_EQ(V().Panes[1].MouseTool, kToolNone);
    V().FCClick(kToolPan);
    EXPECT_EQ(V().FMouseTool, kToolNone);
    for (const PagePane& p : V().Panes) EXPECT_EQ(p.MouseTool, kToolNone);

    int resets = 0;
    V().OnResetCheckResult = [&] { ++resets; };
    V().FCClick(kToolRotate180);
    V().PaneMouseMove(0);
    V().PaneMouseDown(0);
    V().PaneMouseUp(0);
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(testpages::IsBlack(loadImage(file), 0, 0));
    EXPECT_TRUE(testpages::IsBlack(loadImage(file), 124, 249));
    // The rotation buttons rewrite the page as well.
    V().SpeedButton15Click();
    EXPECT_EQ(resets, 2);
    EXPECT_TRUE(testpages::IsBlack(loadImage(file), 0, 0));

    EXPECT_TRUE(V().ThumbStartsDrag(1));
    EXPECT_FALSE(V().ThumbStartsDrag(2));
}

TEST_F(ViewerTest, WheelScrollsTheStripByItsPixelsAndCtrlZoomsThePane) {
    ShowDocument(5);
    V().StripViewHeight = 400;
    EXPECT_FALSE(V().StripWheel(-7));  // already at the top
    EXPECT_TRUE(V().StripWheel(7));
    EXPECT_EQ(V().StripScrollY, 7);
    EXPECT_TRUE(V().StripWheel(100000));
    EXPECT_EQ(V().StripScrollY, V().StripContentHeight() - 400);

    // Ctrl + wheel zooms in 10 percent a notch within 10 .. 100, never
    // against the turn.
    PagePane& pane = V().ISB1();
    V().SpeedButton22Click();
    EXPECT_TRUE(V().PaneWheelZoom(0, 1));
    EXPECT_EQ(pane.ZoomPercent, 35);
    EXPECT_TRUE(V().PaneWheelZoom(0, -0.5));
    EXPECT_EQ(pane.ZoomPercent, 30);
    for (int i = 0; i < 10; ++i) V().PaneWheelZoom(0, -1);
    EXPECT_EQ(pane.ZoomPercent, 10);
    EXPECT_FALSE(V().PaneWheelZoom(0, -1));
    V().SpeedButton19Click();  // 1:1 is the largest zoom
    EXPECT_FALSE(V().PaneWheelZoom(0, 1));
    EXPECT_EQ(pane.Zoom, ZoomMode::zmOriginalSize);
    EXPECT_TRUE(V().PaneWheelZoom(0, -1));
    EXPECT_EQ(pane.Zoom, ZoomMode::zmPercent);
    EXPECT_EQ(pane.ZoomPercent, 90);
}

TEST_F(ViewerTest, DeskewSelectedPagesWritesBackAndStopsAtAPageThatCannotBeWritten) {
    Lines pages = Pages(3, "APPL00010100001");
    AddImageCase("C1", {{"APPL0001", pages}});
    const fs::path dir = CaseDir("C1") / "APPL0001";
    PageImage skewed = testpages::WhitePage(900, 700, 300);
    testpages::TextLayout text;
    text.rise = 40;
    text.margin = 60;
    testpages::DrawText(skewed, text);
    saveImage(dir / pages[0], skewed);
    saveImage(dir / pages[2], skewed);
    TiffWriter two;  // a file of two pages cannot be written back whole
    two.addPage(skewed);
    two.addPage(skewed);
    const auto twoBytes = two.finish();
    test::writeBytes(dir / pages[1], std::string(twoBytes.begin(), twoBytes.end()));

    V().ShowThumbnails(CaseDir("C1"), "APPL0001");
    V().SelectThumbnail(3, KeyMods{true, false});  // 1 .. 3 marked, 3 current
    const std::string third = FileBytes(dir / pages[2]);
    int resets = 0;
    V().OnResetCheckResult = [&] { ++resets; };
    TDeskewTransform deskew;
    EXPECT_THROW(V().DeskewSelectedPages(deskew), Error);
    EXPECT_EQ(resets, 1);  // the first page was rewritten before the stop
    EXPECT_NEAR(deskew.EstimateSkew(loadImage(dir / pages[0])), 0.0, 0.3);
    EXPECT_EQ(FileBytes(dir / pages[2]), third);
    EXPECT_EQ(imagePageCount(dir / pages[1]), 2);

    V().SelectThumbnail(3);
    EXPECT_EQ(V().DeskewSelectedPages(deskew), 1);
    EXPECT_EQ(resets, 2);
    const PageImage straight = loadImage(dir / pages[2]);
    EXPECT_NEAR(deskew.EstimateSkew(straight), 0.0, 0.3);
    EXPECT_EQ(V().ISB1().Image.data(), straight.data());  // the pane shows the file again
}

TEST(ViewGeometry, ZoomModes) {
    struct Case {
        ZoomMode mode;
        double percent;
        int iw, ih, vw, vh;
        double scale;
    } cases[] = {
        {ZoomMode::zmOriginalSize, 100, 2000, 1000, 500, 500, 1.0},
        {ZoomMode::zmFullPage, 100, 2000, 1000, 500, 500, 0.25},
        {ZoomMode::zmFullPage, 100, 100, 50, 500, 500, 5.0},  // enlarged to fit
        {ZoomMode::zmFitToPage, 100, 2000, 1000, 500, 500, 0.25},
        {ZoomMode::zmFitToPage, 100, 100, 50, 500, 500, 1.0},  // never enlarged
        {ZoomMode::zmFitWidth, 100, 2000, 1000, 500, 500, 0.25},
        {ZoomMode::zmFitHeight, 100, 2000, 1000, 500, 500, 0.5},
        {ZoomMode::zmPercent, 25, 2000, 1000, 500, 500, 0.25},
        {ZoomMode::zmFullPage, 100, 0, 0, 500, 500, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ZoomScale(c.mode, c.percent, c.iw, c.ih, c.vw, c.vh), c.scale)
            << static_cast<int>(c.mode) << " " << c.iw << "x" << c.ih;
    EXPECT_EQ(DisplaySize(0.12, 298, 421), (ViewSize{36, 51}));
}

TEST_F(ViewerTest, LayoutMenusAndTheScanPane) {
    V().LayoutPanes(1000, 700);
    EXPECT_EQ(V().ISB1().Panel, (ViewRect{3, 3, 994, 694}));
    EXPECT_EQ(V().Shape1, (ViewRect{0, 0, 1000, 700}));
    EXPECT_TRUE(V().StripVisible());
    V().mode1Click();
    EXPECT_FALSE(V().StripVisible());
    EXPECT_FALSE(V().PaneMenuVisible());

    ShowDocument(2);
    V().mode2Click();
    V().SmoothCBClick(true);
    EXPECT_TRUE(V().ISB1().Smooth);
    V().SelectThumbnail(2);
    EXPECT_FALSE(V().ISB1().Smooth);  // 1-bit pages are not smoothed on selection
    EXPECT_TRUE(V().PaneMenuVisible());
    V().PaneMenuZoom(ZoomMode::zmFitWidth);
    EXPECT_EQ(V().ISB1().Zoom, ZoomMode::zmFitWidth);
    EXPECT_TRUE(V().ISB1().Smooth);
    params.FMode = "SAMPLESCAN";
    EXPECT_FALSE(V().PaneMenuVisible());

    // A scan shows its pages in ISB1, cleared first when it holds one.
    EXPECT_EQ(V().ViewPageBox(), 0);
    EXPECT_FALSE(V().ISB1().HasPage());
    EXPECT_TRUE(V().Thumbs.empty());
    EXPECT_TRUE(V().LoadPane(V().ViewPageBox(), CaseDir("C1") / "APPL0001" / "001_APPL00010100001.tif"));
    EXPECT_EQ(V().ViewPageBox(), 0);
    EXPECT_TRUE(V().FSelectedPages.empty());
}

}  // namespace
}  // namespace qs
