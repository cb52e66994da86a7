// qorvascan-tool skew: the skew the deskew transform would correct on the
// first page of an image file.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "imaging/deskew.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "support/command_line.h"
#include "support/error.h"

namespace {

// Measures the skew of one page and prints the angle; the image file itself is not changed. The
// page is loaded, brought to one bit per pixel if needed and given to the same deskew class that
// corrects scanned pages, here used only to estimate.
constexpr const char* kHelp =
    "usage: qorvascan-tool skew [--timing] [--fast] FILE\n"
    "\n"
    "Prints the skew of the first page of FILE (TIFF, JPEG or PNG) in degrees\n"
    "with two decimals, as the deskew of a scanned page estimates it: positive\n"
    "when the text lines rise to the right. A page that is not black and white\n"
    "is first reduced to black and white.\n"
    "\n"
    "--timing  also print \"#ms=<milliseconds>\" of the estimation alone on stderr.\n"
    "--fast    estimate on the middle half of the rows only.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read, 2 usage error.\n";

int runSkew(const std::vector<std::string>& args) {
    bool timing = false, fast = false;
    const std::vector<std::string> files =
        qs::CommandLine().flag({"--timing"}, timing).flag({"--fast"}, fast).parse(args);
    if (files.size() != 1) throw qs::UsageError("expected one image file");
    qs::PageImage page;
    try {
        // Index 0 is the first page; further pages of a multi-page file are not looked at.
        page = qs::loadImage(files[0], 0);
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool skew: " << e.what() << "\n";
        return 1;
    }
    // The reduction stands before the clock starts, so neither it nor the loading counts in the
    // printed time.
    if (page.format() != qs::PixelFormat::Bw1) qs::toBlackWhite(page);

    qs::TDeskewTransform deskew;
    // Must be set before EstimateSkew, which takes only the page.
    deskew.SetFastEstimation(fast);
    // A steady clock cannot jump when the system time is adjusted.
    const auto start = std::chrono::steady_clock::now();
    const double angle = deskew.EstimateSkew(page);
    const auto stop = std::chrono::steady_clock::now();
    std::printf("%.2f\n", angle);
    // Pushes the angle out before the timing line, which keeps the two in order when both streams
    // share one terminal or file.
    std::fflush(stdout);
    if (timing)
        std::fprintf(stderr, "#ms=%.3f\n", std::chrono::duration<double, std::milli>(stop - start).count());
    return 0;
}

}  // namespace

QS_TOOL_COMMAND("skew", "skew angle of the first page of an image file", kHelp, runSkew);
