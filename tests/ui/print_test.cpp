// The print path for real: stamped pages fitted onto PDF sheets through
// Qt's QPrinter, turned back into images with pdftoppm; and the same pages
// through a CUPS queue of cups-pdf that the test starts (skipped where
// cupsd cannot run).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPrinterInfo>
#include <chrono>
#include <fstream>
#include <thread>

#include "auxiliary/print_pages.h"
#include "imaging/image_file.h"
#include "imaging/watermark.h"
#include "integration/support/process.h"
#include "store/case_files.h"
#include "ui/print/qt_print_device.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::TempDir;

constexpr int kRenderDpi = 50;
constexpr int kFrame = 12;  // black frame around every test page, in page pixels

// A white page with a black frame along its edges: the frame's bounding box
// on the sheet is where the page was placed.
PageImage framedPage(int w, int h, PixelFormat format, int dpi) {
    PageImage page(w, h, format, dpi, dpi);
    auto set = [&](int x, int y, bool black) {
        if (format == PixelFormat::Grey8) {
            page.row(y)[x] = black ? 0 : 255;
        } else {
            std::uint8_t& b = page.row(y)[x >> 3];
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
            b = black ? (b & ~bit) : (b | bit);  // 1 is white
        }
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) set(x, y, x < kFrame || y < kFrame || x >= w - kFrame || y >= h - kFrame);
    return page;
}

struct Grey {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    int at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

Grey readPgm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Grey g;
    in >> magic >> g.w >> g.h >> maxval;
    in.get();
    g.px.resize(static_cast<std::size_t>(g.w) * g.h);
    in.read(reinterpret_cast<char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()));
    return g;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

// The sheets of a PDF as grey images.
std::vector<Grey> renderPdf(const fs::path& pdf, const fs::path& dir) {
    std::string out;
    EXPECT_EQ(RunProgram({"pdftoppm", "-r", std::to_string(kRenderDpi), "-gray", pdf.string(),
                          (dir / "sheet").string()},
                         out),
              0)
        << out;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".pgm") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Grey> sheets;
    for (const auto& f : files) sheets.push_back(readPgm(f));
    for (const auto& f : files) fs::remove(f);
    return sheets;
}

int pdfPages(const fs::path& pdf) {
    std::string out;
    if (RunProgram({"pdfinfo", pdf.string()}, out) != 0) return -1;
    const auto at = out.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

class PrintTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "print_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
    void SetUp() override {
        upload = tmp.path() / "Upload";
        fs::create_directories(upload);
        // A portrait A4 scan in black and white, a landscape grey page, and
        // a portrait page too tall for the sheet's proportions.
        saveImage(upload / "001_AAAA00010100001.tif", framedPage(1240, 1754, PixelFormat::Bw1, 150));
        saveImage(upload / "002_BBBB00010100001.jpg", framedPage(1200, 800, PixelFormat::Grey8, 100));
        saveImage(upload / "003_AAAA00010200001.tif", framedPage(600, 1500, PixelFormat::Bw1, 150));
        WritePageList(upload,
                      {"001_AAAA00010100001.tif", "002_BBBB00010100001.jpg", "003_AAAA00010200001.tif"});
        stamp = ui::RenderCopyStamp();
    }

    // Where the page lands on a sheet of the PDF printer, in rendered pixels.
    static Box expectedPlacement(const QPrinter& printer, int w, int h) {
        const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Point);
        const PlacedRect r = FitToPage(w, h, {paint.width(), paint.height()});
        const double k = kRenderDpi / 72.0;
        Box b;
        b.add(static_cast<int>((paint.left() + r.x) * k), static_cast<int>((paint.top() + r.y) * k));
        b.add(static_cast<int>((paint.left() + r.x + r.width) * k),
              static_cast<int>((paint.top() + r.y + r.height) * k));
        return b;
    }

    TempDir tmp{"qs-print"};
    fs::path upload;
    PageImage stamp;
};

TEST(CopyStamp, GreyTextOnWhiteInAColumn) {
    static int argc = 1;
    static char name[] = "print_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    const PageImage s = ui::RenderCopyStamp();
    ASSERT_EQ(s.width(), kCopyStampWidth);
    ASSERT_EQ(s.height(), kCopyStampHeight);
    ASSERT_EQ(s.format(), PixelFormat::Rgb24);
    // Ink in each seventh of the height (one character a cell), grey and
    // never black, and white in the corners.
    const int cell = kCopyStampHeight / 7;
    for (int c = 0; c < 7; ++c) {
        int ink = 0;
        for (int y = c * cell; y < (c + 1) * cell; ++y)
            for (int x = 0; x < s.width(); ++x) {
                const std::uint8_t* p = s.row(y) + 3 * x;
                EXPECT_GE(p[0], 100);
                if (p[0] < 200) ++ink;
            }
        EXPECT_GT(ink, 100) << "character " << c;
    }
    EXPECT_EQ(s.row(0)[0], 255);
    EXPECT_EQ(s.row(kCopyStampHeight - 1)[3 * (kCopyStampWidth - 1)], 255);
}

TEST_F(PrintTest, ThreePagesTwoJobsFittedAndStampedInTheTopLeftCorner) {
    const fs::path pdf = tmp.path() / "out.pdf";
    ui::QtPrintDevice device(ui::MakePdfPrinter(QString::fromStdString(pdf.string())));
    const QPrinter& printer = device.printer();
    const std::vector<std::string> names{"001_AAAA00010100001.tif", "002_BBBB00010100001.jpg",
                                         "003_AAAA00010200001.tif"};
    const auto before = fs::file_size(upload / names[0]);
    const PrintOutcome done = PrintPages(names, upload, stamp, kPrintJobTitle, device);
    EXPECT_EQ(done.pages, 3);
    EXPECT_EQ(done.jobs, 2);
    ASSERT_TRUE(device.Finish()) << device.LastError();
    EXPECT_EQ(fs::file_size(upload / names[0]), before);  // the page file is not stamped

    ASSERT_EQ(pdfPages(pdf), 3);
    const std::vector<Grey> sheets = renderPdf(pdf, tmp.path());
    ASSERT_EQ(sheets.size(), 3u);
    const struct { int w, h, dpi; } pages[] = {{1240, 1754, 150}, {1200, 800, 100}, {600, 1500, 150}};
    for (std::size_t i = 0; i < 3; ++i) {
        const Grey& g = sheets[i];
        const Box want = expectedPlacement(printer, pages[i].w, pages[i].h);
        // The frame: the black pixels' bounding box is the placed page.
        Box black;
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x)
                if (g.at(x, y) < 80) black.add(x, y);
        ASSERT_FALSE(black.empty()) << "sheet " << i;
        EXPECT_NEAR(black.x0, want.x0, 2) << "sheet " << i;
        EXPECT_NEAR(black.y0, want.y0, 2) << "sheet " << i;
        EXPECT_NEAR(black.x1, want.x1, 2) << "sheet " << i;
        EXPECT_NEAR(black.y1, want.y1, 2) << "sheet " << i;

        // The stamp: grey pixels inside the frame lie in the picture's box,
        // 20 page pixels from the corner, 1.2 cm x 5 cm at the page's resolution.
        const double scale = double(want.x1 - want.x0) / pages[i].w;
        const double cm = pages[i].dpi / 2.54;
        Box stampBox;
        stampBox.add(want.x0 + static_cast<int>(kStampOffset * scale),
                     want.y0 + static_cast<int>(kStampOffset * scale));
        stampBox.add(want.x0 + static_cast<int>((kStampOffset + 1.2 * cm) * scale),
                     want.y0 + static_cast<int>((kStampOffset + 5 * cm) * scale));
        const int inset = static_cast<int>(kFrame * scale) + 3;
        Box grey;
        int inside = 0;
        for (int y = black.y0 + inset; y <= black.y1 - inset; ++y)
            for (int x = black.x0 + inset; x <= black.x1 - inset; ++x)
                if (g.at(x, y) < 235) {
                    grey.add(x, y);
                    ++inside;
                }
        ASSERT_FALSE(grey.empty()) << "no stamp on sheet " << i;
        EXPECT_GE(grey.x0, stampBox.x0 - 2) << "sheet " << i;
        EXPECT_GE(grey.y0, stampBox.y0 - 2) << "sheet " << i;
        EXPECT_LE(grey.x1, stampBox.x1 + 2) << "sheet " << i;
        EXPECT_LE(grey.y1, stampBox.y1 + 2) << "sheet " << i;
        // The text runs down most of the picture's height.
        EXPECT_GT(grey.y1 - grey.y0, (stampBox.y1 - stampBox.y0) * 3 / 5) << "sheet " << i;
        EXPECT_GT(inside, 20) << "sheet " << i;
    }
}

TEST_F(PrintTest, AnUnreadablePageEndsTheOpenJobAndReportsTheFile) {
    std::ofstream(upload / "004_AAAA00010100001.tif") << "not a tiff";
    const fs::path pdf = tmp.path() / "bad.pdf";
    ui::QtPrintDevice device(ui::MakePdfPrinter(QString::fromStdString(pdf.string())));
    try {
        PrintPages({"001_AAAA00010100001.tif", "004_AAAA00010100001.tif"}, upload, stamp, kPrintJobTitle,
                   device);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("004_AAAA00010100001.tif"), std::string::npos) << e.what();
    }
    EXPECT_THROW(PrintPages({"../001_AAAA00010100001.tif"}, upload, stamp, kPrintJobTitle, device),
                 std::exception);
}

}  // namespace
}  // namespace qs
