// qorvascan-tool blank on scanner-like page files: blank sheets with noise,
// dust and black borders against pages that hold little (a page number, a
// short line) and ordinary forms, some of them min-is-black files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imaging/generator/duplex_backs.h"
#include "imaging/generator/scanned_page.h"
#include "imaging/image_file.h"
#include "integration/support/process.h"

namespace {

const std::string kTool = std::string(QS_BIN_DIR) + "/qorvascan-tool";

// Returns what the program printed and hands its exit status back through the reference, so one
// status variable can serve several runs and holds the result of the latest.
std::string Tool(const std::vector<std::string>& args, int& status) {
    std::vector<std::string> all = {kTool};
    all.insert(all.end(), args.begin(), args.end());
    std::string output;
    status = qs::testing::RunProgram(all, output);
    return output;
}

// A 1-bit TIFF stored min-is-black (pixel value 0 black), G4 compressed.
void SaveMinIsBlack(const std::string& path, const qs::PageImage& page) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // A fatal assertion in a helper leaves only the helper. The calling test goes on and then
    // fails when the tool finds no file.
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height());
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(page.xDpi()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(page.yDpi()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The whole page goes into a single strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height());
    const bool oneIsWhite = page.oneIsWhite();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(page.rowBytes()));
    for (int y = 0; y < page.height(); ++y) {
        // With min-is-black a 1 bit is white. Rows of a page that already uses 1 for white are
        // copied, the others are inverted, so 0x0F becomes 0xF0. The cast is needed because ~
        // works on int.
        for (std::size_t j = 0; j < row.size(); ++j)
            row[j] = oneIsWhite ? page.row(y)[j] : static_cast<std::uint8_t>(~page.row(y)[j]);
        // Rows have to go out in ascending order, since a compressed strip is written
        // sequentially.
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    // Closing writes the image directory; without it the file could not be read back.
    TIFFClose(tif);
}

TEST(BlankTool, DropsBlankSheetsAndKeepsSparsePages) {
    qs::testing::TempDir dir("qs-blank-tool");
    // The fixed seed gives the same sequence of draws on each run, so a failing page can be
    // produced again.
    std::mt19937 rng(4242);
    struct File {
        std::string path;
        bool blank;
    };
    std::vector<File> files;
    // Three of the six entries are Blank, so 24 files give 12 blank sheets and four pages of each
    // other kind. The totals at the end depend on this mix.
    const qs::ScannedContent kinds[] = {qs::ScannedContent::Blank,     qs::ScannedContent::Blank,
                                        qs::ScannedContent::Blank,     qs::ScannedContent::PageNumber,
                                        qs::ScannedContent::ShortLine, qs::ScannedContent::Form};
    for (int i = 0; i < 24; ++i) {
        const qs::ScannedContent kind = kinds[i % 6];
        qs::ScannedPageRanges ranges;
        ranges.borderShare = 0.5;
        qs::ScannedPageOptions o = qs::RandomScannedPage(rng, kind, ranges);
        // This hits i = 0, 4, 8, 12, 16 and 20, which are kinds 0, 4, 2, 0, 4 and 2: four blank
        // sheets and two short lines get the strongest noise.
        if (i % 4 == 0) o.noise = 5e-4;  // the top of the range
        const std::string path = (dir.path() / ("page" + std::to_string(i) + ".tif")).string();
        const qs::PageImage page = qs::MakeScannedPage(o);
        if (o.minIsBlack)
            SaveMinIsBlack(path, page);
        else
            qs::saveImage(path, page);
        // The expected verdict comes from the kind that was drawn, not from the pixels of the
        // page.
        files.push_back({path, kind == qs::ScannedContent::Blank});
    }
    int blanksDropped = 0, blanks = 0, contentDropped = 0;
    for (const File& f : files) {
        int status = -1;
        const std::string out = Tool({"blank", f.path}, status);
        ASSERT_EQ(status, 0) << out;
        // The "content mark" line is optional, and marks may be "-" as well as yes or no.
        ASSERT_THAT(out, ::testing::MatchesRegex("(blank|notblank) size=[0-9]+ cleaned=[0-9]+ limit=3072 "
                                                 "barcodes=[0-9]+ marks=(yes|no|-)\n"
                                                 "largest mark: [^\n]+\n(content mark: content [^\n]+\n)?"));
        // The word stands at the start of the output, so "notblank" does not match.
        const bool dropped = out.starts_with("blank ");
        blanks += f.blank;
        blanksDropped += f.blank && dropped;
        contentDropped += !f.blank && dropped;
        // Not fatal, so one run names each misjudged file together with its output.
        EXPECT_EQ(dropped, f.blank) << f.path << ": " << out;
    }
    // Guards the test itself: with another mix of kinds the checks in the loop could pass on too
    // few blank sheets.
    EXPECT_EQ(blanks, 12);
    EXPECT_EQ(blanksDropped, 12);
    EXPECT_EQ(contentDropped, 0);
}

TEST(BlankTool, SaysWhyTheLargestMarkIsOrIsNotContent) {
    qs::testing::TempDir dir("qs-blank-tool-why");
    qs::DuplexBackOptions o;
    o.faults = qs::kFaultHoles | qs::kFaultDust;
    o.holes = 4;
    o.variant = 3;
    const std::string holes = (dir.path() / "holes.tif").string();
    qs::saveImage(holes, qs::MakeDuplexBack(o));
    // The options object is used again: holes and variant keep their values, but the faults are
    // replaced below, so the hole flag is no longer set.
    o.content = qs::SparseContent::Signature;
    o.faults = qs::kFaultDust;
    const std::string signed_ = (dir.path() / "signed.tif").string();
    qs::saveImage(signed_, qs::MakeDuplexBack(o));

    int status = -1;
    std::string out = Tool({"blank", holes}, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_THAT(out, ::testing::StartsWith("blank "));
    // The sheet has dust as well as holes, so this also requires that a hole and not a dust speck
    // is named as the largest mark.
    EXPECT_THAT(out, ::testing::HasSubstr("marks=no\nlargest mark: not content: punched hole"));
    out = Tool({"blank", signed_}, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_THAT(out, ::testing::StartsWith("notblank "));
    EXPECT_THAT(out, ::testing::HasSubstr("marks=yes\nlargest mark: content"));
}

TEST(BlankTool, UsageAndUnreadableFile) {
    qs::testing::TempDir dir("qs-blank-tool-errors");
    const std::string broken = (dir.path() / "broken.tif").string();
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the tool opens the file.
    std::ofstream(broken) << "II*";
    int status = -1;
    const std::string out = Tool({"blank", broken}, status);
    EXPECT_EQ(status, 1) << out;
    // Only the status matters here. Each call overwrites it, so it has to be checked before the
    // next run.
    Tool({"blank"}, status);
    EXPECT_EQ(status, 2);
    Tool({"blank", "--what", broken}, status);
    EXPECT_EQ(status, 2);
}

}  // namespace
