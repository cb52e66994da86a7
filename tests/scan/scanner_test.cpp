// Scanner back ends: the folder source and SANE's test and pnm devices
// (through a private SANE_CONFIG_DIR that enables only those two).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "imaging/image_file.h"
#include "imaging/tiff_codec.h"
#include "scan/scanner.h"
#include "scan/scanner_backends.h"
#include "support/error.h"

namespace fs = std::filesystem;
using namespace qs;

namespace {

// The whole tree of that name is deleted first, so files from an earlier run cannot add pages to a
// folder batch. Each caller needs its own name, or it wipes the other's files.
fs::path freshDir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("qs_scanner_test_" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A page whose first row starts with `marker` black pixels, so pages can be told apart.
PageImage markedPage(int marker, int dpi, PixelFormat format = PixelFormat::Bw1) {
    PageImage page(64, 8, format, dpi, dpi);
    // 0xFF is white in all three formats: eight 1 bits in Bw1, full level in a grey or colour
    // byte.
    std::fill(page.data().begin(), page.data().end(), std::uint8_t{0xFF});
    if (format == PixelFormat::Bw1) {
        // Pixels are packed with the highest bit first. A marker of 3 clears 0x80, 0x40 and 0x20,
        // which leaves 0x1F in the first byte. The marker must not exceed the width of 64.
        for (int x = 0; x < marker; ++x) page.row(0)[x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
    } else {
        // A colour pixel takes three bytes, so a marker of 5 clears 15 of them.
        for (int x = 0; x < marker * (format == PixelFormat::Rgb24 ? 3 : 1); ++x) page.row(0)[x] = 0;
    }
    return page;
}

// Counts the 0 bits at the start of row 0, so 0x1F gives 3. It suits Bw1 pages only, as it reads
// bits and not bytes; the width check ends the count on a row that is all black.
int markerOf(const PageImage& page) {
    int n = 0;
    while (n < page.width() && (page.row(0)[n / 8] & (0x80 >> (n % 8))) == 0) ++n;
    return n;
}

// The scanner must be open already. If acquire throws, the pages collected so far are lost with
// the local vector, which is why the damaged-file test passes its own callback.
std::vector<PageImage> acquireAll(Scanner& scanner) {
    std::vector<PageImage> pages;
    scanner.acquire([&pages](PageImage&& page) { pages.push_back(std::move(page)); });
    return pages;
}

}  // namespace

TEST(FolderScanner, DeliversImageFilesInNameOrderWithEveryTiffPageAndItsResolution) {
    fs::path dir = freshDir("order");
    saveImage(dir / "b.tif", markedPage(2, 200));
    // One file with two pages and an upper-case extension: both pages must arrive, in order,
    // between those of b.tif and d.jpg.
    TiffWriter multi;
    multi.addPage(markedPage(3, 300));
    multi.addPage(markedPage(4, 300));
    std::vector<std::uint8_t> bytes = multi.finish();
    std::ofstream(dir / "c.TIFF", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The grey and colour pages are told apart by format and resolution below, because markerOf
    // reads Bw1 rows only.
    saveImage(dir / "a.png", markedPage(1, 150, PixelFormat::Grey8));
    saveImage(dir / "d.jpg", markedPage(5, 100, PixelFormat::Rgb24));
    // Neither the text file nor the folder with an image extension may count as a page or stop the
    // batch.
    std::ofstream(dir / "notes.txt") << "not a page";
    fs::create_directories(dir / "sub.tif");

    auto scanner = makeScanner("folder:" + dir.string());
    EXPECT_EQ(scanner->sourceId(), "folder:" + dir.string());
    ASSERT_TRUE(scanner->available());
    scanner->open();
    // A folder has no device to adjust, so the setters answer false instead of throwing, and the
    // batch still runs afterwards.
    EXPECT_EQ(scanner->duplexCapability(), 0);
    EXPECT_FALSE(scanner->setDuplex(true));
    EXPECT_FALSE(scanner->setBrightness(10));
    std::vector<PageImage> pages = acquireAll(*scanner);
    scanner->close();

    // a.png, b.tif and d.jpg give one page each and c.TIFF two. ASSERT stops the test here, since
    // the indexing below would run past a shorter vector.
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0].format(), PixelFormat::Grey8);
    EXPECT_EQ(pages[0].xDpi(), 150);
    EXPECT_EQ(markerOf(pages[1]), 2);
    EXPECT_EQ(pages[1].xDpi(), 200);
    EXPECT_EQ(markerOf(pages[2]), 3);
    EXPECT_EQ(markerOf(pages[3]), 4);
    EXPECT_EQ(pages[4].format(), PixelFormat::Rgb24);
    EXPECT_EQ(pages[4].yDpi(), 100);
}

TEST(FolderScanner, CancelStopsAfterThePageAndADamagedFileEndsTheBatchWithItsName) {
    fs::path dir = freshDir("damaged");
    for (int i = 1; i <= 3; ++i) saveImage(dir / ("p" + std::to_string(i) + ".tif"), markedPage(i, 300));
    // The file starts like a TIFF but holds no readable page. As '.' sorts before 'a', it comes
    // after p2.tif and before p3.tif.
    std::ofstream(dir / "p2a.tif") << "II*\0garbage";

    auto scanner = makeScanner("folder:" + dir.string());
    scanner->open();
    int seen = 0;
    scanner->acquire([&](PageImage&&) {
        ++seen;
        // Cancelling from inside the callback lets the current page finish and stops before the
        // next, so one of the three good pages is seen.
        scanner->cancel();
    });
    EXPECT_EQ(seen, 1);

    std::vector<int> markers;
    try {
        // A second acquire on the same open scanner starts again at the first file, and the
        // earlier cancel no longer applies.
        scanner->acquire([&](PageImage&& page) { markers.push_back(markerOf(page)); });
        FAIL() << "a damaged file must end the batch";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("p2a.tif"), std::string::npos) << e.what();
    }
    // Pages read before the damaged file have already been handed over; p3.tif is not reached.
    EXPECT_EQ(markers, (std::vector<int>{1, 2}));
}

TEST(FolderScanner, MissingFolderIsNotAvailableAndCannotOpen) {
    // Making the scanner does not check that the folder exists. That shows up as false from
    // available and as an Error from open, whereas an empty folder name or an unknown prefix is
    // refused by makeScanner itself.
    auto scanner = makeScanner("folder:/nonexistent/qs-scan-folder");
    EXPECT_FALSE(scanner->available());
    EXPECT_THROW(scanner->open(), Error);
    EXPECT_THROW(makeScanner("folder:"), Error);
    EXPECT_THROW(makeScanner("twain:x"), Error);
}

#ifdef QS_HAVE_SANE

// SANE's test device leaves a 64 KB buffer behind per opened handle. libsane
// is kept loaded until the program ends (a source held through a global) so
// that the leak checker can name the library, and that leak is suppressed.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its exact name, hence the C linkage, and skips leaks
    // whose stack matches the pattern after "leak:".
    return "leak:libsane-test\n";
}
// Filled once by the fixture and not deleted; the global pointer keeps the object reachable, so it
// is not itself reported as a leak.
Scanner* gSaneKeptLoaded = nullptr;

class SaneScannerTest : public ::testing::Test {
  protected:
    // The variable has to be set before the first SANE scanner is made, so that SANE reads this
    // folder's dll.conf and not the system's, whose devices would change the lists the tests
    // expect.
    void SetUp() override {
        config_ = freshDir("sane_config");
        std::ofstream(config_ / "dll.conf") << "test\npnm\n";
        ::setenv("SANE_CONFIG_DIR", config_.c_str(), 1);
        if (gSaneKeptLoaded == nullptr) gSaneKeptLoaded = makeScanner("sane:test").release();
    }
    // Later tests in the same process get the normal SANE configuration back.
    void TearDown() override { ::unsetenv("SANE_CONFIG_DIR"); }
    fs::path config_;
};

TEST_F(SaneScannerTest, ListsThePrivateDevicesAndTheCurrentFolder) {
    auto sources = listScanSources("folder:/srv/pages");
    std::vector<std::string> ids;
    for (const auto& s : sources) ids.push_back(s.id);
    // The two devices are looked up by find because their order is not fixed here; only the
    // folder's place at the end is checked.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "sane:test:0"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "sane:pnm:0"), ids.end());
    EXPECT_EQ(ids.back(), "folder:/srv/pages");
    auto defaultScanner = makeScanner("");
    EXPECT_TRUE(defaultScanner->available());
    // It opens the first device listed.
    defaultScanner->open();
    EXPECT_TRUE(defaultScanner->isOpen());
    defaultScanner->close();
}

TEST_F(SaneScannerTest, FeederBatchOfTheTestDeviceInEachPixelType) {
    struct Case {
        // The setting's number for the pixel type: 0, 2 and 5 select black and white, grey and
        // colour.
        int imageType;
        PixelFormat format;
        int firstByte;  // "Solid black" test picture
    };
    for (const Case& c : {Case{0, PixelFormat::Bw1, 0x00}, Case{2, PixelFormat::Grey8, 0x00},
                          Case{5, PixelFormat::Rgb24, 0x00}}) {
        SCOPED_TRACE(c.imageType);
        auto scanner = makeScanner("sane:test");
        ASSERT_TRUE(scanner->available());
        // Resolution and pixel type are given before open, while duplex and brightness are tried
        // on the opened device.
        scanner->setResolution(100);
        scanner->setPixelType(c.imageType);
        scanner->open();
        EXPECT_FALSE(scanner->hasOwnDialog());
        EXPECT_EQ(scanner->duplexCapability(), 0);
        EXPECT_FALSE(scanner->setDuplex(true));
        EXPECT_FALSE(scanner->setBrightness(20));
        std::vector<PageImage> pages = acquireAll(*scanner);
        scanner->close();
        // The test device's feeder holds ten sheets.
        ASSERT_EQ(pages.size(), 10u);
        for (const PageImage& page : pages) {
            EXPECT_EQ(page.format(), c.format);
            EXPECT_EQ(page.xDpi(), 100);
            EXPECT_EQ(page.yDpi(), 100);
            // 80 x 100 mm at 100 dpi.
            EXPECT_NEAR(page.width(), 315, 1);
            // 100 mm / 25.4 * 100 dpi is 393.7, and 80 mm gives 315.0 in the same way; the
            // tolerance of one pixel allows for rounding.
            EXPECT_NEAR(page.height(), 394, 1);
            // Sampled in the middle of the page. Black is 0x00 in each format, whether the byte
            // holds eight pixels, one grey level or one colour channel.
            EXPECT_EQ(page.row(page.height() / 2)[1], c.firstByte);
        }
    }
}

TEST_F(SaneScannerTest, PnmDeviceDeliversTheFileWithBrightnessAndAnOptionFromTheSetting) {
    fs::path dir = freshDir("pnm");
    // Raw PBM: 16 x 2, first row black on the left half.
    {
        std::ofstream pbm(dir / "page.pbm", std::ios::binary);
        pbm << "P4\n16 2\n";
        // Sixteen pixels make two bytes a row. In PBM a 1 bit is black, so 0xFF is the black left
        // half, and the delivered page must hold the inverse, 0x00.
        const unsigned char rows[] = {0xFF, 0x00, 0x00, 0x00};
        pbm.write(reinterpret_cast<const char*>(rows), sizeof rows);
    }
    // What follows '?' is an option name and value for the device, here the picture the pnm device
    // is to read.
    auto scanner = makeScanner("sane:pnm:0?filename=" + (dir / "page.pbm").string());
    // A PBM file carries no resolution, so the 300 dpi checked below cannot be taken from the
    // picture.
    scanner->setResolution(300);
    scanner->open();
    // Unlike the test device, this one accepts brightness and contrast, so the setters answer
    // true.
    EXPECT_TRUE(scanner->setBrightness(0));
    EXPECT_TRUE(scanner->setContrast(0));
    std::vector<PageImage> pages = acquireAll(*scanner);
    scanner->close();
    ASSERT_EQ(pages.size(), 1u);  // no feeder: one sheet
    const PageImage& page = pages[0];
    ASSERT_EQ(page.format(), PixelFormat::Bw1);
    EXPECT_EQ(page.width(), 16);
    EXPECT_EQ(page.xDpi(), 300);
    // 1 is white in a delivered page.
    EXPECT_EQ(page.row(0)[0], 0x00);
    EXPECT_EQ(page.row(0)[1], 0xFF);
    EXPECT_EQ(page.row(1)[0], 0xFF);
}

TEST_F(SaneScannerTest, OpenFailuresNameTheDeviceAndTheReason) {
    {
        // An unknown device passes makeScanner and fails only in open, which must leave the
        // scanner closed.
        auto missing = makeScanner("sane:nosuchdevice");
        EXPECT_THROW(missing->open(), Error);
        EXPECT_FALSE(missing->isOpen());
        // The device exists but the option does not. Options are checked while opening, so the
        // failure has to name the option and leave isOpen false.
        auto badOption = makeScanner("sane:test?no-such-option=1");
        try {
            badOption->open();
            FAIL();
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("no-such-option"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(badOption->isOpen());
    }
}

#endif
