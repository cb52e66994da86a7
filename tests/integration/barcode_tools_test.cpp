// qorvascan-tool barcodes, anchors and marks on generated page files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "integration/support/process.h"

namespace {

// The tests start this executable as a separate process and judge it by its exit status and
// printed text.
const std::string kTool = std::string(QS_BIN_DIR) + "/qorvascan-tool";

struct ToolRun {
    int status;
    std::string output;  // standard output and error
};

// The arguments are taken by value so that the program path can be put in front of them;
// RunProgram gets the whole command line, program first.
ToolRun Tool(std::vector<std::string> args) {
    args.insert(args.begin(), kTool);
    ToolRun run{};
    run.status = qs::testing::RunProgram(args, run.output);
    return run;
}

class BarcodeTools : public ::testing::Test {
  protected:
    void SetUp() override {
        qs::FormPageOptions o;
        o.caseNo = "L2024001";
        // The first mark site is filled and the second left empty. AnchorsAndMarks relies on this
        // order when it compares markSites[0] with markSites[1].
        o.marks = {true, false};
        o.quarterTurns = 1;
        upright_ = o;
        upright_.quarterTurns = 0;
        qs::saveImage(Path("turned.tif"), qs::MakeFormPage(o));
        // This call fills layout_. It uses the same options as form.tif below, so the mark sites
        // it reports also hold for that file.
        qs::PageImage grey = qs::MakeFormPage(upright_, &layout_);
        qs::toGrey(grey);
        qs::saveImage(Path("grey.png"), grey);
        qs::saveImage(Path("form.tif"), qs::MakeFormPage(upright_));
        // Only the first three bytes of a little-endian TIFF header: the file exists and can be
        // opened, but it cannot be decoded.
        std::ofstream(Path("broken.tif")) << "II*";
    }
    std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

    qs::testing::TempDir dir_{"qs-barcode-tools"};
    qs::FormPageOptions upright_;
    qs::FormPageLayout layout_;
};

TEST_F(BarcodeTools, BarcodesPrintsTextAngleAndRegion) {
    const ToolRun run = Tool({"barcodes", Path("turned.tif")});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output,
                testing::MatchesRegex("(L2024001|AB12345601V0001)\t270\t[0-9]+,[0-9]+,[0-9]+,[0-9]+\n"
                                      "(L2024001|AB12345601V0001)\t270\t[0-9]+,[0-9]+,[0-9]+,[0-9]+\n"));
    // The pattern above leaves the order of the two barcodes free, so it would also accept the
    // same text twice. These two checks make sure that each text is there.
    EXPECT_THAT(run.output, testing::HasSubstr("L2024001\t"));
    EXPECT_THAT(run.output, testing::HasSubstr("AB12345601V0001\t"));
}

TEST_F(BarcodeTools, GreyPageIsReducedAndSeveralFilesAreHeaded) {
    const ToolRun run =
        Tool({"barcodes", "--timing", Path("grey.png"), Path("broken.tif"), Path("form.tif")});
    EXPECT_EQ(run.status, 1);  // the broken file; the others are still read
    EXPECT_THAT(run.output, testing::HasSubstr("# " + Path("grey.png") + " page 1\n"));
    EXPECT_THAT(run.output, testing::HasSubstr("# " + Path("form.tif") + " page 1\n"));
    EXPECT_THAT(run.output, testing::HasSubstr("broken.tif"));
    // Both readable pages are upright, so the angle is 0 here, against 270 for the page made with
    // one quarter turn.
    EXPECT_THAT(run.output, testing::ContainsRegex("AB12345601V0001\t0\t"));
    EXPECT_THAT(run.output, testing::ContainsRegex("#ms=[0-9]+\\.[0-9]{3}\n"));
}

TEST_F(BarcodeTools, UsageErrors) {
    // Status 2 stands for a command line that is turned down: no file, an unknown option, a
    // missing or unknown type, a missing site, or a sensitivity that is not a number.
    EXPECT_EQ(Tool({"barcodes"}).status, 2);
    EXPECT_EQ(Tool({"barcodes", "--fast", Path("form.tif")}).status, 2);
    EXPECT_EQ(Tool({"anchors", Path("form.tif")}).status, 2);
    EXPECT_EQ(Tool({"anchors", Path("form.tif"), "--type", "CORNER"}).status, 2);
    EXPECT_EQ(Tool({"marks", Path("form.tif"), "--type", "ANCHOR"}).status, 2);
    EXPECT_EQ(Tool({"marks", Path("form.tif"), "--type", "ANCHOR", "--site", "1,1,2,2", "--sensitivity", "x"})
                  .status,
              2);
    // Status 1 is for a command line that is well formed but whose work fails: a file that cannot
    // be decoded, or a site with two numbers instead of four.
    EXPECT_EQ(Tool({"anchors", Path("broken.tif"), "--type", "NONE"}).status, 1);
    EXPECT_EQ(Tool({"marks", Path("form.tif"), "--type", "ANCHOR", "--site", "1,1"}).status, 1);
}

TEST_F(BarcodeTools, AnchorsAndMarks) {
    ToolRun run = Tool({"anchors", Path("form.tif"), "--type", "NONE"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "topLeft=0,0\ntopRight=0,0\nbottomLeft=0,0\nwidth=2480\nheight=3508\n");

    run = Tool({"anchors", Path("form.tif"), "--type", "ANCHOR"});
    ASSERT_EQ(run.status, 0) << run.output;
    // The patterns leave some room for the detected position: topLeft may lie from 130 to 149 on
    // both axes, and the y of bottomLeft from 3360 to 3379.
    EXPECT_THAT(run.output,
                testing::MatchesRegex("topLeft=1[34][0-9],1[34][0-9]\ntopRight=23[34][0-9],1[34][0-9]\n"
                                      "bottomLeft=1[34][0-9],33[67][0-9]\nwidth=2[0-9]+\nheight=3[0-9]+\n"));

    const ToolRun filled =
        Tool({"marks", Path("form.tif"), "--type", "ANCHOR", "--site", layout_.markSites[0], "--verbose"});
    const ToolRun empty =
        Tool({"marks", Path("form.tif"), "--type", "ANCHOR", "--site", layout_.markSites[1]});
    ASSERT_EQ(filled.status, 0) << filled.output;
    ASSERT_EQ(empty.status, 0) << empty.output;
    // std::stol reads the leading number and stops at the first character that is not a digit, so
    // the extra --verbose text does no harm as long as the count is printed first.
    EXPECT_GT(std::stol(filled.output), 1500);
    EXPECT_LT(std::stol(empty.output), 100);
    EXPECT_THAT(filled.output, testing::HasSubstr("UpLPoint=("));
}

}  // namespace
