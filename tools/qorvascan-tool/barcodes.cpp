// qorvascan-tool barcodes: the barcodes of every page of image files, as the
// scan session reads them.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "imaging/barcode/barcodes.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "support/command_line.h"
#include "support/error.h"

namespace {

// The tab-separated line described here is the printf in runBarcodes. Scripts that split the
// output depend on both staying the same.
constexpr const char* kHelp =
    "usage: qorvascan-tool barcodes [--timing] FILE...\n"
    "\n"
    "Reads the Code 128 and Code 39 barcodes of every page of each FILE (TIFF,\n"
    "JPEG or PNG). A page that is not black and white is first reduced to black\n"
    "and white, as the scan session does. Prints one line per barcode:\n"
    "    text TAB angle TAB left,top,right,bottom\n"
    "where angle (0, 90, 180, 270) is the clockwise turn that brings the\n"
    "barcode upright and the rectangle is the region it was found in. With\n"
    "several pages or files, each page starts with a line \"# FILE page N\".\n"
    "\n"
    "--timing  also print \"#ms=<milliseconds>\" of the reading alone, per page,\n"
    "          on stderr.\n"
    "\n"
    "Exit status: 0 done, 1 a file cannot be read or a page has too many\n"
    "barcode regions (the other pages are still read), 2 usage error.\n";

// Goes file by file and page by page, catching errors at both levels so that one bad page or file
// does not stop the rest. `status` starts at 0 and is only ever raised to 1, so a later success
// cannot hide an earlier failure.
int runBarcodes(const std::vector<std::string>& args) {
    bool timing = false;
    const std::vector<std::string> files = qs::CommandLine().flag({"--timing"}, timing).parse(args);
    if (files.empty()) throw qs::UsageError("expected at least one image file");
    int status = 0;
    for (const std::string& file : files) {
        int pages = 0;
        try {
            pages = qs::imagePageCount(file);
        } catch (const qs::Error& e) {
            std::cerr << "qorvascan-tool barcodes: " << e.what() << "\n";
            status = 1;
            // Without a page count there is nothing to loop over, so the next file is tried.
            continue;
        }
        for (int p = 0; p < pages; ++p) {
            // Printed before the page is loaded, so a page that fails still has its heading. One
            // file of two pages gives "page 1" and "page 2"; a single one-page file gives no
            // heading, only barcode lines.
            if (files.size() > 1 || pages > 1) std::printf("# %s page %d\n", file.c_str(), p + 1);
            try {
                qs::PageImage page = qs::loadImage(file, p);
                if (page.format() != qs::PixelFormat::Bw1) qs::toBlackWhite(page);
                qs::BarcodeList list;
                // The clock encloses ReadBarcodes alone; loading and the reduction to black and
                // white are done before it starts, and printing comes after it stops.
                const auto start = std::chrono::steady_clock::now();
                qs::ReadBarcodes(page, list);
                const auto stop = std::chrono::steady_clock::now();
                for (int i = 0; i < list.count; ++i) {
                    const qs::BarcodeEntry& e = list[i];
                    std::printf("%s\t%d\t%d,%d,%d,%d\n", e.text.c_str(), e.angle, e.rect.left, e.rect.top,
                                e.rect.right, e.rect.bottom);
                }
                // stdout is buffered, so it is flushed before the timing goes to stderr; otherwise
                // the two could appear in the wrong order when both reach the same terminal.
                std::fflush(stdout);
                if (timing)
                    std::fprintf(stderr, "#ms=%.3f\n",
                                 std::chrono::duration<double, std::milli>(stop - start).count());
            } catch (const qs::Error& e) {
                // The heading of the failed page may still be in the buffer and must come out
                // before its error message. No barcode line of that page has been printed, because
                // printing starts only after ReadBarcodes has returned.
                std::fflush(stdout);
                std::cerr << "qorvascan-tool barcodes: " << file << " page " << p + 1 << ": " << e.what()
                          << "\n";
                status = 1;
            }
        }
    }
    return status;
}

}  // namespace

QS_TOOL_COMMAND("barcodes", "barcodes of the pages of image files", kHelp, runBarcodes);
