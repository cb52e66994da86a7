// qorvascan-tool marks: the black pixel count of one mark site of a form
// page, as the case check measures it.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "anchor_option.h"
#include "command.h"
#include "imaging/anchors.h"
#include "imaging/image_file.h"
#include "imaging/marks.h"
#include "support/command_line.h"
#include "support/error.h"

namespace {

// Measures one mark site on the first page of a form image. The page is loaded once to find its
// anchors, and the top-left anchor is then handed to a MarkCounter together with the file name,
// the site text and the sensitivity. The count alone goes to stdout so that a script can read it;
// the measurement line and errors go to stderr.
constexpr const char* kHelp =
    "usage: qorvascan-tool marks FILE --type NONE|ANCHOR|FRAME --site x1,y1,x2,y2\n"
    "                            [--sensitivity N] [--verbose]\n"
    "\n"
    "Finds the anchors of the first page of FILE, erases the printed form lines\n"
    "(sensitivity N, default 4) and prints the number of black pixels in the\n"
    "site, given in centimetres from the top-left anchor.\n"
    "\n"
    "--verbose  also print the measurement line (\"UpLPoint=(x,y);site;x1,y1,x2,y2\")\n"
    "           on stderr.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read or the site is not four\n"
    "numbers, 2 usage error.\n";

int runMarks(const std::vector<std::string>& args) {
    // type and site are optionals because neither has a default: still being unset after parsing
    // is how a missing option is noticed below.
    std::optional<qs::AnchorType> type;
    std::optional<std::string> site;
    int sensitivity = 4;
    bool verbose = false;
    qs::CommandLine commandLine;
    qs::tool::AddAnchorTypeOption(commandLine, type)
        .value(
            {"--site"}, [&](const std::string& v) { site = v; }, "--site needs x1,y1,x2,y2")
        .value(
            {"--sensitivity"},
            [&](const std::string& v) {
                // Parses straight into sensitivity, which is changed even by text such as "7x":
                // that stores 7 and stops at the x. The end check then throws, so the value is not
                // used.
                auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), sensitivity);
                if (ec != std::errc() || end != v.data() + v.size() || sensitivity < 0)
                    throw qs::UsageError("--sensitivity needs a whole number of at least 0");
            },
            "--sensitivity needs a number")
        .flag({"--verbose"}, verbose);
    const std::vector<std::string> files = commandLine.parse(args);
    if (files.size() != 1) throw qs::UsageError("expected one image file");
    if (!type) throw qs::UsageError("expected --type NONE|ANCHOR|FRAME");
    if (!site) throw qs::UsageError("expected --site x1,y1,x2,y2");
    try {
        qs::PageAnchors anchors;
        // The image loaded here serves only the anchor search and is gone after this statement.
        // CountMarkPixels below is given the file name, not this image, so both calls must name
        // the same file for the anchor to fit.
        qs::FindPageAnchors(qs::loadImage(files[0], 0), *type, anchors);
        qs::MarkCounter counter;
        std::string line;
        // The site text is passed on as typed; this function checks only that it was given, not
        // that it holds four numbers.
        const long count = counter.CountMarkPixels(files[0], *site, sensitivity, anchors.topLeft, &line);
        std::printf("%ld\n", count);
        // Flushed before the verbose line is written, so the count comes first when stdout and
        // stderr go to the same place.
        std::fflush(stdout);
        if (verbose) std::fprintf(stderr, "%s\n", line.c_str());
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool marks: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

QS_TOOL_COMMAND("marks", "black pixel count of a mark site on a form page", kHelp, runMarks);
