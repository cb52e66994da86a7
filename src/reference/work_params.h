// The work parameters of a work type: the rows of WORK_INF_List, PARA_NO
// naming the parameter and PARA_CONTENT holding its value. Every parameter
// starts from its built-in value; the rows are read in order and a later row
// of the same name overrides an earlier one. FILE_COMPRESSION,
// MAX_UPLOAD_SIZE, GUIDEFORMID and DIVPAGEFORMID are named without regard to
// letter case; all others exactly.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs {

// The default scan settings the server publishes (the scan settings dialog's
// default button and the local settings file fall back to them).
struct ScanParamDefaults {
    bool BlankDelete = true;  // SCAN_BLANKDEL_USE
    int BlankSize = 3072;     // SCAN_BLANKDEL_SIZE, bytes
    bool Reverse = false;     // SCAN_REVERSE
    bool BoardClear = false;  // SCAN_BOARDCLEAR
    int DPI = 300;            // SCAN_DPI
    bool Duplex = true;       // SCAN_DUPLEX
    int Rotate = 0;           // SCAN_ROTATE_MODE: "1" 270, "2" 180, "3" 90
    bool Deskew = false;      // SCAN_DESKEW
    bool ImgSetUse = false;   // SCAN_IMGSET_USE
    int Bright = 0;           // SCAN_BRIGHT, -255 … 255
    int Contrast = 0;         // SCAN_CONTRAST, -255 … 255
    int ShowMode = 2;         // SCAN_SHOW_MODE: 0, 1 or 2
};

// Built-in values of the parameters that have one.
inline constexpr int kDefaultJpegQuality = 50;
inline constexpr const char* kDefaultMaxUploadSize = "10";

struct WorkParams {
    ScanParamDefaults Scan;
    std::string CASE_IN_TIME;                    // time of day after which a case counts for the next day
    std::string SCAN_HINT;                       // hint shown at start-up, "%s" → CASE_IN_TIME
    std::string NO_SAVE_FORM_ID;                 // comma list of FormIDs whose pages are not stored
    std::string LOCAL_PATH;                      // local base folder of the working files; required
    std::string GUIDEFORMID;                     // comma list of guide-page FormIDs
    std::string DIVPAGEFORMID;                   // comma list of divider-page FormIDs
    int FILE_COMPRESSION = kDefaultJpegQuality;  // JPEG quality of grey/colour pages
    std::string MAX_UPLOAD_SIZE = kDefaultMaxUploadSize;  // megabytes, goes to FMaxUploadSize

    // The comma lists split into items (empty items dropped).
    std::vector<std::string> NoSaveFormIDs() const;
    std::vector<std::string> GuideFormIDs() const;
    std::vector<std::string> DivPageFormIDs() const;

    // Every parameter as NAME=VALUE in a fixed order, values as the system
    // uses them (booleans "Y"/"N"), for diagnostics and the command line.
    std::vector<std::pair<std::string, std::string>> Listing() const;
};

// Reads the parameters from (PARA_NO, PARA_CONTENT) pairs in row order.
WorkParams ReadWorkParams(const std::vector<std::pair<std::string, std::string>>& rows);

// Splits a comma list; surrounding spaces of an item are kept, empty items dropped.
std::vector<std::string> SplitCommaList(std::string_view text);

}  // namespace qs
