// The scan session on the demo work type's tables: where pages land (cases,
// dividers, guides, no-save forms, copy folders, two-page sheets, blank
// pages), how they are written, and what survives a failure.
#include "scan/scan_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "imaging/generator/duplex_backs.h"
#include "imaging/generator/page_generator.h"
#include "imaging/generator/scanned_page.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "imaging/tiff_codec.h"
#include "store/case_files.h"
#include "store/case_recovery.h"
#include "support/atomic_file_testing.h"
#include "support/error.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class RecordingOperator : public Operator {
  public:
    void message(const std::string& text) override { messages.push_back(text); }
    ConfirmAnswer confirm(const std::string&) override { return ConfirmAnswer::Yes; }
    bool input(const std::string&, const std::string&, std::string&) override { return false; }
    std::vector<std::string> openFiles(const std::string&, const std::string&) override { return {}; }
    void showWait(const std::string&) override {}
    void setWaitProgress(int, int) override {}
    void hideWait() override {}
    void pump() override { ++pumps; }
    void scanProgress(const std::string& text) override { progress.push_back(text); }
    void scanSummary(const std::string& text) override { summaries.push_back(text); }
    Lines messages;
    Lines progress;
    Lines summaries;
    int pumps = 0;
};

class RecordingDisplay : public ScanDisplay {
  public:
    void ClearPanes() override { ++clears; }
    void ShowPage(const fs::path& file, Smoothing) override { shown.push_back(file.filename().string()); }
    int clears = 0;
    Lines shown;
};

// The demo work type's rows of a table file in the case service's layout.
RefTable demoTable(int number) {
    std::ifstream in(
        fs::path(QS_SOURCE_DIR) / "tools/case-service/demo/tables" / (std::to_string(number) + ".txt"),
        std::ios::binary);
    Lines lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (lines.empty() || line.rfind("DEMO!@!", 0) == 0 || number == 7) lines.push_back(line);
    }
    return RefTable::FromLines(lines);
}

// A small page (10.5 x 8 cm at 300 dpi) carrying a FormID and a case number.
PageImage formPage(const std::string& formId, const std::string& caseNo = "", int quarterTurns = 0) {
    FormPageOptions o;
    o.widthCm = 10.5;
    o.heightCm = 8;
    o.formId = formId;
    o.caseNo = caseNo;
    o.anchors = FormAnchors::None;
    o.text = !formId.empty() || caseNo.empty();
    // The text block has no room on so small a page: a page without any
    // barcode gets mark boxes, so that it is not blank.
    if (formId.empty() && caseNo.empty()) o.marks = {true, false};
    o.quarterTurns = quarterTurns;
    return MakeFormPage(o);
}

PageImage whitePage(int width = 1240, int height = 945) {
    PageImage page(width, height, PixelFormat::Bw1, 300, 300);
    std::fill(page.data().begin(), page.data().end(), std::uint8_t{0xFF});
    return page;
}

// Two half sheets side by side: one wide sheet.
PageImage sideBySide(const PageImage& left, const PageImage& right) {
    PageImage sheet = whitePage(left.width() + right.width(), left.height());
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x) {
            const PageImage& src = x < left.width() ? left : right;
            const int sx = x < left.width() ? x : x - left.width();
            const bool white = (src.row(y)[sx / 8] >> (7 - sx % 8)) & 1;
            if (!white) sheet.row(y)[x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
        }
    return sheet;
}

class ScanSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(work);
        tables.Doc_Inf_List = demoTable(1);
        tables.FORM_INF_List = demoTable(3);
        tables.WORK_INF_List = demoTable(6);
        tables.LASTEST_FORM_INF_List = demoTable(7);
        tables.BuildDerivedLists();
        params.FMode = "NSCAN";
        params.FWork_no = "DEMO";
        store = std::make_unique<StoreOps>(work, params, tables);
        tree = std::make_unique<DocTree>(*store);
        tree->BuildTree();
        settings.ShowMode = 0;
        settings.BlankSize = 200;  // the small test pages encode to little more than 1 KB
    }
    void TearDown() override {
        if (!getenv("QS_KEEP")) fs::remove_all(root);
    }

    ScanSession session() {
        return ScanSession(ScanEnv{params, settings, tables, *store, *tree, op, {}, {}, &display}, state);
    }
    // A new-scan session over the pages, as the new-scan command starts it.
    ScanTally newScan(std::vector<PageImage> pages) {
        state.FScanKind = ScanKind::NewScan;
        state.FScanPageCount = 0;
        state.FScanCaseID.clear();
        state.FGuideFormID.clear();
        state.FDividerFormID.clear();
        ScanSession s = session();
        for (PageImage& p : pages) s.PageArrived(std::move(p));
        return s.Tally();
    }
    Lines pages(const std::string& caseId, const std::string& folder) {
        return ReadPageList(work / caseId / folder);
    }

    fs::path root = fs::temp_directory_path() / ("qs_scan_session_" + std::to_string(::getpid()));
    fs::path work = root / "NSCAN";
    SessionParams params;
    RefTables tables;
    ScanSettings settings;
    ScanState state;
    RecordingOperator op;
    RecordingDisplay display;
    std::unique_ptr<StoreOps> store;
    std::unique_ptr<DocTree> tree;
};

TEST_F(ScanSessionTest, DividersStartCasesGuidesNameTheirPagesAndNoSaveSheetsLeaveNothing) {
    const ScanTally tally = newScan({
        formPage("LNAP00010100002"),                      // before any divider: an unnumbered case
        formPage("DVDR00010100001", "CASE000000000001"),  // divider (also a no-save form)
        formPage("LNAP00010100002"),
        formPage("INCM00010100001"),  // a guide: pages without a form of the mode take its FormID
        formPage(""),
        formPage("DVDR00010100001"),  // divider without a case number
        formPage(""),                 // no form: the attachment folder
    });
    EXPECT_EQ(tally.stored, 5);
    EXPECT_EQ(tally.notSaved, 2);
    EXPECT_EQ(ReadCaseList(work), (Lines{"未配號0001", "CASE000000000001", "未配號0002"}));
    EXPECT_EQ(pages("未配號0001", "LNAP0001"), (Lines{"001_LNAP00010100002.tif"}));
    EXPECT_EQ(pages("CASE000000000001", "LNAP0001"), (Lines{"001_LNAP00010100002.tif"}));
    // INCM0001 is a divided document: every first page of it opens a copy.
    EXPECT_EQ(pages("CASE000000000001", "INCM0001(1)"), (Lines{"001_INCM00010100001.tif"}));
    EXPECT_EQ(pages("CASE000000000001", "INCM0001(2)"), (Lines{"001_INCM00010100001.tif"}));
    // The divider's folder went with the case folder its first stored page replaced.
    EXPECT_FALSE(fs::exists(work / "CASE000000000001" / "DVDR0001"));
    EXPECT_EQ(pages("未配號0002", "S_Attach"), (Lines{"001.tif"}));
    EXPECT_EQ(ReadCaseDocList(work / "CASE000000000001"),
              (std::vector<CaseDocEntry>{{"LNAP0001", 1}, {"INCM0001(1)", 1}, {"INCM0001(2)", 1}}));
    // The stored file is the page as G4 TIFF with its resolution.
    const auto info = imageFileInfo(work / "CASE000000000001" / "LNAP0001" / "001_LNAP00010100002.tif");
    EXPECT_EQ(info.at(0).compression, "G4");
    EXPECT_EQ(info.at(0).xDpi, 300);
    EXPECT_EQ(display.shown.size(), 5u);
    EXPECT_EQ(tree->FRootNode->Children.size(), 3u);
}

TEST_F(ScanSessionTest, DividedDocumentsOpenCopyFoldersAndACaseNumberMetAgainReplacesTheCase) {
    newScan({formPage("DVDR00010100001", "CASE000000000002"), formPage("IDCP00010100001"),
             formPage("IDCP00010200001"), formPage("IDCP00010100001"), formPage("IDCP00010200001", "", 1)});
    EXPECT_EQ(pages("CASE000000000002", "IDCP0001(1)"),
              (Lines{"001_IDCP00010100001.tif", "002_IDCP00010200001.tif"}));
    // The back side lay on its side: turned upright by its barcode and placed by it.
    EXPECT_EQ(pages("CASE000000000002", "IDCP0001(2)"),
              (Lines{"001_IDCP00010100001.tif", "002_IDCP00010200001.tif"}));
    const PageImage turned = loadImage(work / "CASE000000000002" / "IDCP0001(2)" / "002_IDCP00010200001.tif");
    EXPECT_GT(turned.width(), turned.height());

    newScan({formPage("DVDR00010100001", "CASE000000000002"), formPage("LNAP00010100002")});
    EXPECT_EQ(ReadCaseList(work), (Lines{"CASE000000000002"}));
    EXPECT_FALSE(fs::exists(work / "CASE000000000002" / "IDCP0001(1)"));
    EXPECT_EQ(pages("CASE000000000002", "LNAP0001"), (Lines{"001_LNAP00010100002.tif"}));
    // The replaced case is kept whole in the recovery folder; the folder the
    // divider had just made for the first case was no case and is not kept.
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(RecoveryFolder(*store))) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadPageList(kept[0] / "IDCP0001(2)"),
              (Lines{"001_IDCP00010100001.tif", "002_IDCP00010200001.tif"}));
}

TEST_F(ScanSessionTest, ATwoPageSheetIsSplitRightHalfFirstOnlyWithTwoValidFormIDs) {
    const PageImage left = formPage("LNAP00010100002"), right = formPage("CRDT00010100001");
    newScan({formPage("DVDR00010100001", "CASE000000000003"), sideBySide(left, right),
             sideBySide(left, formPage("NOTAFORM0100001"))});
    EXPECT_EQ(pages("CASE000000000003", "CRDT0001"), (Lines{"001_CRDT00010100001.tif"}));
    // The second sheet has one valid FormID: one page, placed by it.
    EXPECT_EQ(pages("CASE000000000003", "LNAP0001"),
              (Lines{"001_LNAP00010100002.tif", "002_LNAP00010100002.tif"}));
    EXPECT_EQ(loadImage(work / "CASE000000000003" / "CRDT0001" / "001_CRDT00010100001.tif").width(), 1240);
    EXPECT_EQ(loadImage(work / "CASE000000000003" / "LNAP0001" / "002_LNAP00010100002.tif").width(), 2480);
    // The right half was stored first.
    EXPECT_EQ(display.shown.at(0), "001_CRDT00010100001.tif");
}

TEST_F(ScanSessionTest, BlankTestByContentMarksNeverDropsASheetWithABarcode) {
    // Black-and-white pages are judged by their content, not their size: a
    // page with text is kept under any limit, a page holding only a page
    // number although it encodes small, and a blank sheet with noise, dust
    // and a black border is dropped although it encodes large.
    settings.BlankSize = 1 << 20;
    EXPECT_EQ(newScan({formPage("")}).stored, 1);
    EXPECT_EQ(state.FScanPageCount, 1);
    ScannedPageOptions o;
    o.content = ScannedContent::PageNumber;
    o.widthCm = 10.5;
    o.heightCm = 8;
    o.noise = 5e-4;
    o.dust = 30;
    o.blackBorder = 40;
    const PageImage numbered = MakeScannedPage(o);
    o.content = ScannedContent::Blank;
    const PageImage blank = MakeScannedPage(o);
    settings.BlankSize = 3072;
    ASSERT_GT(ScanSession::EncodedSize(blank, TiffCompression::G4, 50), 3072u);
    ScanSession same = session();
    same.PageArrived(blank);
    EXPECT_EQ(same.Tally().blank, 1);
    EXPECT_EQ(state.FScanPageCount, 1);
    settings.BlankSize = 1 << 20;
    ScanSession again = session();
    again.PageArrived(numbered);
    EXPECT_EQ(again.Tally().blank, 0);
    EXPECT_EQ(state.FScanPageCount, 2);
    EXPECT_EQ(pages("未配號0001", "S_Attach"), (Lines{"001.tif", "002.tif"}));
    // Without blank deletion the blank sheet is stored too.
    settings.BlankDelete = false;
    ScanSession keep = session();
    keep.PageArrived(blank);
    EXPECT_EQ(keep.Tally().stored, 1);
    settings.BlankDelete = true;

    // A divider sheet that carries only its barcode is tiny when encoded, and
    // still starts its case; the white sheet after it is dropped.
    settings.BlankSize = 1 << 20;
    ScanTally t =
        newScan({formPage("DVDR00010100001", "CASE000000000004"), whitePage(), formPage("LNAP00010100002")});
    EXPECT_EQ(t.blank, 1);
    EXPECT_EQ(t.notSaved, 1);
    EXPECT_EQ(pages("CASE000000000004", "LNAP0001"), (Lines{"001_LNAP00010100002.tif"}));
}

// The blank-page limit on black-and-white pieces: a piece whose cleaned size
// reaches the limit is kept, one below it is dropped unless it holds a
// content mark, and raising the limit never keeps a piece it dropped.
TEST(BlankLimit, DropsByCleanedSizeUnlessContentAndNeverKeepsMoreWhenRaised) {
    std::vector<std::pair<std::string, PageImage>> pieces;
    std::mt19937 rng(77);
    for (const DuplexPageClass& c : BlankBackClasses()) {
        DuplexBackOptions o = RandomDuplexBack(rng, c);
        o.widthCm = 14.8, o.heightCm = 10.5;  // A6: the rule does not care, the test runs faster
        pieces.push_back({c.name, MakeDuplexBack(o)});
    }
    for (const DuplexPageClass& c : SparseContentClasses()) {
        DuplexBackOptions o = RandomDuplexBack(rng, c);
        pieces.push_back({c.name, MakeDuplexBack(o)});
    }
    FormPageOptions text;
    text.formId.clear();
    pieces.push_back({"text_page", MakeFormPage(text)});
    pieces.push_back({"white", WhitePage(1240, 1754, 150)});

    const BarcodeList none;
    for (const auto& [name, piece] : pieces) {
        ScanSettings s;
        const BlankVerdict full = ScanSession::BlankTest(piece, TiffCompression::G4, s, none, nullptr, true);
        ASSERT_GT(full.cleanedSize, 0u) << name;
        if (!full.contentMarks) {  // nothing but artefacts: cleans to a white page
            EXPECT_EQ(full.cleanedSize,
                      ScanSession::EncodedSize(WhitePage(piece.width(), piece.height(), piece.xDpi()),
                                               TiffCompression::G4, 50))
                << name;
        }
        const std::size_t c = full.cleanedSize;
        std::vector<int> limits = {0, 1, 200, 1000, 3072, 5000, 1 << 20};
        for (std::size_t l : {c - 1, c, c + 1}) limits.push_back(static_cast<int>(l));
        std::sort(limits.begin(), limits.end());
        bool droppedBelow = false;
        for (int limit : limits) {
            s.BlankSize = limit;
            const BlankVerdict v = ScanSession::BlankTest(piece, TiffCompression::G4, s, none);
            const BlankVerdict f = ScanSession::BlankTest(piece, TiffCompression::G4, s, none, nullptr, true);
            EXPECT_EQ(v.blank, !full.contentMarks && c < static_cast<std::size_t>(limit))
                << name << " at " << limit;
            EXPECT_EQ(f.blank, v.blank) << name << " at " << limit;
            EXPECT_TRUE(v.blank || !droppedBelow) << name << " kept at " << limit << " but dropped below it";
            droppedBelow = droppedBelow || v.blank;
        }
        const bool blankBack =
            name != "text_page" &&
            std::find_if(SparseContentClasses().begin(), SparseContentClasses().end(),
                         [&](const auto& k) { return name == k.name; }) == SparseContentClasses().end();
        EXPECT_EQ(full.contentMarks, !blankBack) << name;
        EXPECT_EQ(droppedBelow, blankBack) << name;
    }
}

TEST_F(ScanSessionTest, AFailureInTheBatchKeepsWhatWasStoredAndSaysWhy) {
    const fs::path folder = root / "feeder";
    fs::create_directories(folder);
    saveImage(folder / "p1.tif", formPage("DVDR00010100001", "CASE000000000005"));
    saveImage(folder / "p2.tif", formPage("LNAP00010100002"));
    std::ofstream(folder / "p3.tif") << "II*";  // a damaged file ends the batch
    saveImage(folder / "p4.tif", formPage("CRDT00010100001"));

    state.FScanKind = ScanKind::NewScan;
    ScanSession s = session();
    auto scanner = makeScanner("folder:" + folder.string());
    EXPECT_TRUE(s.AcquirePages(*scanner));
    EXPECT_FALSE(scanner->isOpen());
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].rfind("掃瞄器發生錯誤!!\n", 0), 0u) << op.messages[0];
    EXPECT_NE(op.messages[0].find("p3.tif"), std::string::npos);
    EXPECT_EQ(ReadCaseList(work), (Lines{"CASE000000000005"}));
    EXPECT_EQ(pages("CASE000000000005", "LNAP0001"), (Lines{"001_LNAP00010100002.tif"}));
    EXPECT_FALSE(fs::exists(work / "CASE000000000005" / "CRDT0001"));
    // The running count names the case being filled; a broken batch still
    // ends with its summary.
    EXPECT_EQ(op.progress, (Lines{"掃描中:已接收 1 頁,案件 CASE000000000005",
                                  "掃描中:已接收 2 頁,案件 CASE000000000005"}));
    EXPECT_EQ(op.summaries, (Lines{"掃描完成:案件 1 件,影像 1 頁,刪除空白頁 0 頁,無條碼頁 0 頁"}));

    // No source: the driver message, nothing changes.
    auto missing = makeScanner("folder:" + (root / "nowhere").string());
    EXPECT_FALSE(s.AcquirePages(*missing));
    EXPECT_EQ(op.messages.back(), "TWAIN 掃瞄驅動尚未安裝");
}

TEST_F(ScanSessionTest, APageIsListedOnlyOnceItsFileIsWholeAndAnUnlistedLeftoverIsListedNotOverwritten) {
    newScan({formPage("DVDR00010100001", "CASE000000000006"), formPage("LNAP00010100002")});
    const fs::path folder = work / "CASE000000000006" / "LNAP0001";
    // The page write fails, or the process dies before the file gets its
    // name: either way the list does not name the page.
    for (auto fault : {testing::AtomicWriteFault::FailWrite, testing::AtomicWriteFault::CrashBeforeRename}) {
        ScanSession s = session();
        testing::setAtomicWriteFault(fault);
        EXPECT_ANY_THROW(s.PageArrived(formPage("LNAP00010100002")));
        testing::setAtomicWriteFault(testing::AtomicWriteFault::None);
        EXPECT_EQ(pages("CASE000000000006", "LNAP0001"), (Lines{"001_LNAP00010100002.tif"}));
        EXPECT_FALSE(fs::exists(folder / "002_LNAP00010100002.tif"));
    }
    // A crash after the write and before the list line: the file is there,
    // unlisted. The next page lists it instead of overwriting it.
    const PageImage leftover = formPage("LNAP00010200002");
    saveImage(folder / "002_LNAP00010100002.tif", leftover);
    session().PageArrived(formPage("LNAP00010100002"));
    EXPECT_EQ(pages("CASE000000000006", "LNAP0001"),
              (Lines{"001_LNAP00010100002.tif", "002_LNAP00010100002.tif", "003_LNAP00010100002.tif"}));
    EXPECT_EQ(loadImage(folder / "002_LNAP00010100002.tif").data(), leftover.data());
}

TEST_F(ScanSessionTest, GreyPagesAreStoredAsJpegInTiffAndShowModeTwoShowsNothingInANewScan) {
    settings.ShowMode = 2;
    PageImage grey = formPage("LNAP00010100002");
    toGrey(grey);
    newScan({formPage("DVDR00010100001", "CASE000000000007"), grey});
    const fs::path file = work / "CASE000000000007" / "LNAP0001" / "001_LNAP00010100002.tif";
    const auto info = imageFileInfo(file);
    EXPECT_EQ(info.at(0).compression, "JPEG");
    EXPECT_EQ(info.at(0).format, PixelFormat::Grey8);
    EXPECT_TRUE(display.shown.empty());

    // An add scan into the selected case shows its pages whatever ShowMode says.
    tree->BuildTree();
    TreeNode* caseNode = tree->FindCaseNode("CASE000000000007");
    ASSERT_NE(caseNode, nullptr);
    tree->Select(caseNode);
    tree->TreeView1Click();
    state.FScanKind = ScanKind::AddScan;
    state.FScanCaseID = "CASE000000000007";
    state.FScanPageCount = 0;
    settings.PageExt = ".jpg";
    ScanSession s = session();
    s.PageArrived(formPage(""));
    EXPECT_EQ(display.shown, (Lines{"001.jpg"}));
    EXPECT_EQ(imageFileInfo(work / "CASE000000000007" / "S_Attach" / "001.jpg").at(0).compression, "JPEG");
}

// Records what the session asks of a source.
class RecordingScanner : public Scanner {
  public:
    std::string sourceId() const override { return "recording"; }
    bool available() override { return true; }
    void setResolution(int dpi) override { calls.push_back("dpi " + std::to_string(dpi)); }
    void setPixelType(int type) override { calls.push_back("type " + std::to_string(type)); }
    void setShowSourceUI(bool) override {}
    bool hasOwnDialog() const override { return false; }
    void open() override { open_ = true; }
    bool isOpen() const override { return open_; }
    bool setDuplex(bool on) override {
        calls.push_back(on ? "duplex on" : "duplex off");
        return true;
    }
    bool setBrightness(int v) override {
        calls.push_back("bright " + std::to_string(v));
        return true;
    }
    bool setContrast(int v) override {
        calls.push_back("contrast " + std::to_string(v));
        return true;
    }
    int duplexCapability() override { return 1; }
    void acquire(const ScanPageHandler&) override {}
    void cancel() override {}
    void close() override { open_ = false; }
    Lines calls;

  private:
    bool open_ = false;
};

TEST_F(ScanSessionTest, SettingsReachTheSourceAndSampleScansAreNeverDuplex) {
    settings.DPI = 200;
    settings.ImageType = kImageTypeGrey;
    settings.ImgSetUse = true;
    settings.Bright = 10;
    settings.Contrast = -5;
    RecordingScanner scanner;
    session().AcquirePages(scanner);
    EXPECT_EQ(scanner.calls, (Lines{"dpi 200", "type 2", "duplex on", "bright 10", "contrast -5"}));
    params.FMode = "SAMPLESCAN";
    settings.ImgSetUse = false;
    RecordingScanner sample;
    session().AcquirePages(sample);
    EXPECT_EQ(sample.calls, (Lines{"dpi 200", "type 2", "duplex off"}));
}

}  // namespace
}  // namespace qs
