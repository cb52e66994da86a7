// The settings a scan session reads. Built-in values first; the page's
// properties (imgdpi, scancolor), the server's work parameters and the
// per-user scanner settings file replace them.
#pragma once

#include <string>

namespace qs {

// Colour mode requested from the source.
enum ScanImageType : int {
    kImageTypeBlackWhite = 0,  // 1 bit
    kImageTypeGrey = 2,        // 8 bit
    kImageTypeColour = 5,      // 24 bit
};

struct ScanSettings {
    int DPI = 300;                         // horizontal and vertical resolution
    int ImageType = kImageTypeBlackWhite;  // 0, 2 or 5
    bool ShowSourceUI = false;             // show the source's own dialog
    bool Duplex = true;                    // request duplex scanning
    bool ImgSetUse = false;                // send Bright and Contrast to the source
    int Bright = 0;
    int Contrast = 0;
    bool BlankDelete = true;       // drop blank pages
    int BlankSize = 3072;          // blank-page threshold in bytes of the encoded page
    bool Reverse = false;          // invert black-and-white pages
    bool Deskew = false;           // deskew black-and-white pages
    bool BoardClear = false;       // remove the black border of black-and-white pages
    int ShowMode = 2;              // 0 smoothed, 1 not smoothed, 2 no display while scanning
    std::string PageExt = ".tif";  // extension of new page files, ".tif" or ".jpg"
    int JpegQuality = 50;          // 1..100, grey and colour pages
};

// ImageType for the page's colour-mode property: 1 grey, 2 colour, anything
// else black and white.
inline int ImageTypeForScanColor(int scanColor) {
    switch (scanColor) {
        case 1:
            return kImageTypeGrey;
        case 2:
            return kImageTypeColour;
        default:
            return kImageTypeBlackWhite;
    }
}

}  // namespace qs
