// qorvascan-tool info: size, resolution, pixel format and compression of
// every page of an image file.
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "imaging/image_file.h"
#include "support/command_line.h"
#include "support/error.h"

namespace {

// Prints the properties of each page of the files given, in argument order. Every file is handled
// on its own: its page list is fetched complete, then printed, and an error goes to stderr without
// stopping the loop.
constexpr const char* kHelp =
    "usage: qorvascan-tool info FILE...\n"
    "\n"
    "Prints one line per page of each FILE (TIFF, JPEG or PNG, recognised by\n"
    "content): page number, size in pixels, resolution in dots per inch, pixel\n"
    "format (bw1, grey4, grey8, pal4, pal8, rgb24) as the page is read, and\n"
    "compression, e.g.\n"
    "  page 1: 2480x3508 300x300 dpi bw1 G4\n"
    "With several files each block starts with the file name.\n"
    "\n"
    "Exit status: 0 all files read, 1 a file cannot be read, 2 usage error.\n";

int runInfo(const std::vector<std::string>& args) {
    if (args.empty()) throw qs::UsageError("expected an image file");
    int status = 0;
    for (const std::string& file : args) {
        try {
            // Fetched before anything is printed, so a file that fails here leaves neither a
            // heading nor page lines on stdout.
            const auto pages = qs::imageFileInfo(file);
            if (args.size() > 1) std::cout << file << ":\n";
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const auto& p = pages[i];
                std::cout << "page " << i + 1 << ": " << p.width << "x" << p.height << " " << p.xDpi << "x"
                          << p.yDpi << " dpi " << qs::pixelFormatName(p.format) << " " << p.compression
                          << "\n";
            }
        } catch (const qs::Error& e) {
            std::cerr << "qorvascan-tool info: " << e.what() << "\n";
            // Kept until the end and not reset by later files: if the second of three files fails,
            // the third is still printed and the run returns 1.
            status = 1;
        }
    }
    return status;
}

}  // namespace

QS_TOOL_COMMAND("info", "size, resolution, format and compression of each page of image files", kHelp,
                runInfo);
