// qorvascan-tool clean: the page clean-up of a scan session on an image
// file, written in the format the output name asks for.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "imaging/image_file.h"
#include "imaging/page_cleanup.h"
#include "imaging/page_ops.h"
#include "support/command_line.h"
#include "support/error.h"

namespace {

// Turns one page of an image file into a new image file after a fixed sequence of changes. The
// option handlers only fill local variables, and the argument checks finish before the page is
// loaded, so a usage error ends the run with nothing read or written. One PageImage then goes
// through rotation, clean-up and conversion to the save call, each step working on the result of
// the one before. Usage errors leave as exceptions for the caller, while a qs::Error from loading
// or saving becomes exit status 1 here.
constexpr const char* kHelp =
    "usage: qorvascan-tool clean IN OUT [--page N] [--rotate DEG] [--invert] [--deskew]\n"
    "                            [--border] [--bw] [--grey] [--quality Q]\n"
    "\n"
    "Reads page N (default 1) of IN (TIFF, JPEG or PNG), applies the chosen steps\n"
    "in the order a scan session does, and writes OUT as its extension says:\n"
    ".tif/.tiff (Group 4 for black and white, JPEG inside TIFF for grey and\n"
    "colour, PackBits for 4-bit and palette pages), .jpg/.jpeg, or .png.\n"
    "\n"
    "Steps, in this order:\n"
    "  --rotate DEG  turn clockwise by DEG degrees (90/180/270 exactly; other\n"
    "                angles onto the bounding box, white background)\n"
    "  --invert      replace every pixel by its negative\n"
    "  --deskew      straighten a black-and-white page\n"
    "  --border      remove the black border of a black-and-white page (5 inches deep)\n"
    "  --bw          reduce to black and white (threshold at mid-grey, no dithering)\n"
    "  --grey        convert to 8-bit grey\n"
    "--quality Q     JPEG quality 1..100 for grey and colour pages (default 50).\n"
    "Deskew and border cleaning change black-and-white pages only; a note on\n"
    "stderr says when they were skipped.\n"
    "\n"
    "Exit status: 0 written, 1 IN cannot be read or OUT cannot be written, 2 usage error.\n";

// Accepts the text only when all of it is a decimal int. from_chars stops at the first character
// it cannot use, so "12a" converts without an error and only the end check refuses it; value then
// already holds 12, so use it only after true. Empty text, a leading plus or space, and a number
// too large for int come back as errors.
bool parseInt(const std::string& text, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

int runClean(const std::vector<std::string>& args) {
    bool rotateOn = false, invertOn = false, deskewOn = false, borderOn = false, bwOn = false, greyOn = false;
    double degrees = 0;
    int pageNumber = 1, quality = 50;
    qs::CommandLine commandLine;
    commandLine
        .value(
            {"--rotate"},
            [&](const std::string& v) {
                // stod throws when there is no number at the start or it does not fit a double,
                // but takes "90x" as 90 with used at 2 of 3 characters. The throw below covers
                // that case, and the catch turns all three into the same usage error.
                try {
                    std::size_t used = 0;
                    degrees = std::stod(v, &used);
                    if (used != v.size()) throw std::invalid_argument("trailing characters");
                } catch (const std::exception&) {
                    throw qs::UsageError("--rotate: \"" + v + "\" is not a number");
                }
                rotateOn = true;
            },
            "--rotate needs an angle in degrees")
        .value(
            {"--page"},
            [&](const std::string& v) {
                if (!parseInt(v, pageNumber) || pageNumber < 1)
                    throw qs::UsageError("--page needs a page number from 1");
            },
            "--page needs a page number from 1")
        .value(
            {"--quality"},
            [&](const std::string& v) {
                if (!parseInt(v, quality) || quality < 1 || quality > 100)
                    throw qs::UsageError("--quality needs a number from 1 to 100");
            },
            "--quality needs a number from 1 to 100")
        .flag({"--invert"}, invertOn)
        .flag({"--deskew"}, deskewOn)
        .flag({"--border"}, borderOn)
        .flag({"--bw"}, bwOn)
        .flag({"--grey", "--gray"}, greyOn);
    const std::vector<std::string> files = commandLine.parse(args);
    if (files.size() != 2) throw qs::UsageError("expected IN and OUT");
    // The conversions further down are two separate ifs, so without this check both would run, one
    // on the result of the other.
    if (bwOn && greyOn) throw qs::UsageError("--bw and --grey exclude each other");

    qs::PageImage page;
    try {
        // Users count pages from 1 and loadImage from 0, so --page 1 asks for index 0. The option
        // check keeps pageNumber at 1 or more, so the index is not negative.
        page = qs::loadImage(files[0], pageNumber - 1);
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool clean: " << e.what() << "\n";
        return 1;
    }
    if (rotateOn) qs::rotate(page, degrees);
    // Clean-up sees the page before --bw is applied. A grey page given with --deskew --bw
    // therefore has its deskew skipped and is reduced to black and white only afterwards. A
    // skipped step costs just a note on stderr: the page is still saved and the exit status can
    // still be 0.
    const qs::PageCleanupResult cleaned = qs::CleanUpPage(page, {invertOn, deskewOn, borderOn});
    if (cleaned.deskewSkipped)
        std::cerr << "qorvascan-tool clean: note: --deskew skipped, the page is not black and white\n";
    if (cleaned.borderSkipped)
        std::cerr << "qorvascan-tool clean: note: --border skipped, the page is not black and white\n";
    if (bwOn) qs::toBlackWhite(page);
    if (greyOn) qs::toGrey(page);

    try {
        qs::saveImage(files[1], page, qs::ImageSaveOptions{quality, qs::TiffCompression::Auto});
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool clean: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

QS_TOOL_COMMAND("clean", "page clean-up (rotate, invert, deskew, border, conversions) of an image file",
                kHelp, runClean);
