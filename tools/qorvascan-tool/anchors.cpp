// qorvascan-tool anchors: the anchor points of the first page of an image
// file, as the case check finds them.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "anchor_option.h"
#include "command.h"
#include "imaging/anchors.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "support/command_line.h"
#include "support/error.h"

namespace {

// The option names listed here repeat what AddAnchorTypeOption accepts, and the printed lines
// follow the printf in runAnchors, so a change to either has to be carried into this text.
constexpr const char* kHelp =
    "usage: qorvascan-tool anchors FILE --type NONE|ANCHOR|FRAME\n"
    "\n"
    "Finds the anchors of the first page of FILE (a page that is not black and\n"
    "white is first reduced to black and white) and prints\n"
    "    topLeft=x,y\n"
    "    topRight=x,y\n"
    "    bottomLeft=x,y\n"
    "    width=N\n"
    "    height=N\n"
    "A corner without anchor gives the page corner. With NONE only the top-left\n"
    "point (0,0) and the spans (the page size) are found; the other two points\n"
    "print as 0,0.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read, 2 usage error.\n";

// The files are what parse returns, while the type arrives through the option's callback. A usage
// error leaves as an exception, whereas an unreadable file is reported here and gives 1.
int runAnchors(const std::vector<std::string>& args) {
    std::optional<qs::AnchorType> type;
    qs::CommandLine commandLine;
    // The callback keeps a reference to `type` and fills it during parse, so `type` must be
    // declared first and outlive the call.
    const std::vector<std::string> files = qs::tool::AddAnchorTypeOption(commandLine, type).parse(args);
    if (files.size() != 1) throw qs::UsageError("expected one image file");
    // The option has no default. Without this check, `*type` below would read an empty optional.
    if (!type) throw qs::UsageError("expected --type NONE|ANCHOR|FRAME");
    qs::PageImage page;
    try {
        page = qs::loadImage(files[0], 0);
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool anchors: " << e.what() << "\n";
        return 1;
    }
    // The reduction changes the page in place, and a page that is already Bw1 goes to the anchor
    // search untouched.
    if (page.format() != qs::PixelFormat::Bw1) qs::toBlackWhite(page);
    qs::PageAnchors a;
    qs::FindPageAnchors(page, *type, a);
    std::printf("topLeft=%d,%d\ntopRight=%d,%d\nbottomLeft=%d,%d\nwidth=%d\nheight=%d\n", a.topLeft.x,
                a.topLeft.y, a.topRight.x, a.topRight.y, a.bottomLeft.x, a.bottomLeft.y, a.width, a.height);
    return 0;
}

}  // namespace

QS_TOOL_COMMAND("anchors", "anchor points of a form page", kHelp, runAnchors);
