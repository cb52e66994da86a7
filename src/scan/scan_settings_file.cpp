/*
 * Moves the scan settings between the work parameters, the per-user ini file and the settings
 * dialog. ReadScanParameters and LoadScanIni set different fields of the same ScanSettings, so
 * neither overwrites what the other has put there. The dialog model holds plain copies: Fill or
 * DefaultBtClick loads them through fillCommon, the handlers change them, and TakeBack copies them
 * into the settings. TakeBack does not touch the file; keeping the values on disk takes a separate
 * SaveScanIni.
 */
#include "scan/scan_settings_file.h"

#include <algorithm>
#include <charconv>

#include "support/ini_file.h"

namespace qs {

namespace {

constexpr const char* kDeleteSection = "DeviceDelete";
constexpr const char* kScannerSection = "Scanner";

// Any whole number other than 0 counts as true, so a stored 2 or -1 reads as true and SaveScanIni
// writes it back as 1.
bool readBool(const IniFile& ini, const char* section, const char* key, bool def) {
    return ini.readInteger(section, key, def ? 1 : 0) != 0;
}

int readInt(const IniFile& ini, const char* section, const char* key, int def) {
    long long v = ini.readInteger(section, key, def);
    // The range is checked on the wide value before narrowing: a stored 3000000000 gives the
    // default instead of a wrapped number. The lower bound is symmetric, so -2147483648 also gives
    // the default.
    if (v < -2147483647LL || v > 2147483647LL) return def;
    return static_cast<int>(v);
}

}  // namespace

void ReadScanParameters(const WorkParams& work, ScanSettings& settings) {
    settings.JpegQuality = work.FILE_COMPRESSION;
    settings.Duplex = work.Scan.Duplex;
}

void LoadScanIni(const std::filesystem::path& iniFile, const ScanDefaults& d, ScanSettings& s,
                 ScanFileSettings& file) {
    const IniFile ini(iniFile);
    s.BlankDelete = readBool(ini, kDeleteSection, "Mode", d.BlankDelete);
    s.BlankSize = readInt(ini, kDeleteSection, "Size_New", d.BlankSize);
    s.Reverse = readBool(ini, kScannerSection, "Reverse", d.Reverse);
    s.BoardClear = readBool(ini, kScannerSection, "BoardClear", d.BoardClear);
    file.Rotate = readInt(ini, kScannerSection, "ScanRotate", d.Rotate);
    s.Deskew = readBool(ini, kScannerSection, "ScanDeskew", d.Deskew);
    s.Bright = readInt(ini, kScannerSection, "ScanBright", d.Bright);
    s.Contrast = readInt(ini, kScannerSection, "ScanContrast", d.Contrast);
    s.ShowMode = readInt(ini, kScannerSection, "ScanImgShowMode", d.ShowMode);
    s.ImgSetUse = readBool(ini, kScannerSection, "ScanImgSetUse", d.ImgSetUse);
}

// Sections and keys must stay identical to those in LoadScanIni; a key renamed on one side only
// would silently read as the server's default.
void SaveScanIni(const std::filesystem::path& iniFile, const ScanSettings& s, const ScanFileSettings& file) {
    IniFile ini(iniFile);
    ini.writeInteger(kDeleteSection, "Mode", s.BlankDelete ? 1 : 0);
    ini.writeInteger(kDeleteSection, "Size_New", s.BlankSize);
    ini.writeInteger(kScannerSection, "Reverse", s.Reverse ? 1 : 0);
    ini.writeInteger(kScannerSection, "BoardClear", s.BoardClear ? 1 : 0);
    ini.writeInteger(kScannerSection, "ScanRotate", file.Rotate);
    ini.writeInteger(kScannerSection, "ScanDeskew", s.Deskew ? 1 : 0);
    ini.writeInteger(kScannerSection, "ScanBright", s.Bright);
    ini.writeInteger(kScannerSection, "ScanContrast", s.Contrast);
    ini.writeInteger(kScannerSection, "ScanImgShowMode", s.ShowMode);
    ini.writeInteger(kScannerSection, "ScanImgSetUse", s.ImgSetUse ? 1 : 0);
}

// ---- dialog model ----

const std::vector<std::string>& TPatchDlgModel::DpiItems() {
    // Built once and kept for the whole run, so the returned reference and iterators into it stay
    // valid.
    static const std::vector<std::string> items{"75",  "100", "150", "180", "200", "240",
                                                "300", "360", "400", "600", "720"};
    return items;
}

int TPatchDlgModel::RotateItem(int rotate) {
    switch (rotate) {
        case 90:
            return 3;
        case 180:
            return 2;
        case 270:
            return 1;
        // An angle outside the list, such as 45, selects item 0, and TakeBack then stores 0 in its
        // place.
        default:
            return 0;
    }
}

int TPatchDlgModel::RotateOfItem(int item) {
    switch (item) {
        case 1:
            return 270;
        case 2:
            return 180;
        case 3:
            return 90;
        default:
            return 0;
    }
}

void TPatchDlgModel::selectDpi(int dpi) {
    const auto& items = DpiItems();
    // The match is on exact text: 300 finds index 6, while 250 finds nothing and clears both index
    // and text.
    auto it = std::find(items.begin(), items.end(), std::to_string(dpi));
    if (it == items.end()) {
        ComboBox1Index = -1;
        ComboBox1Text.clear();
    } else {
        ComboBox1Index = static_cast<int>(it - items.begin());
        ComboBox1Text = *it;
    }
}

void TPatchDlgModel::fillCommon(bool blankDelete, int blankSize, int dpi, bool duplex, bool reverse,
                                bool border, bool deskew, bool imgSetUse, int bright, int contrast,
                                int rotate, int showMode) {
    BlankuseCB = blankDelete;
    SpinEdit5Enabled = blankDelete;
    SpinEdit5 = blankSize;
    selectDpi(dpi);
    DuplexCB = duplex;
    ReverseCB = reverse;
    BorderCB = border;
    DeskewCB = deskew;
    ImgSetUseCB = imgSetUse;
    // Out-of-range values are pulled to the nearest limit, and TakeBack returns the limited value:
    // a brightness of 200 shows as 127 and is stored as 127 after OK.
    SpinEdit1 = std::clamp(bright, kSpinMin, kSpinMax);
    SpinEdit2 = std::clamp(contrast, kSpinMin, kSpinMax);
    ScanRotateRG = RotateItem(rotate);
    ScanShowRG = std::clamp(showMode, 0, 2);
}

void TPatchDlgModel::Fill(const ScanSettings& s, const ScanFileSettings& file) {
    fillCommon(s.BlankDelete, s.BlankSize, s.DPI, s.Duplex, s.Reverse, s.BoardClear, s.Deskew, s.ImgSetUse,
               s.Bright, s.Contrast, file.Rotate, s.ShowMode);
}

void TPatchDlgModel::DefaultBtClick(const ScanDefaults& d) {
    fillCommon(d.BlankDelete, d.BlankSize, d.DPI, d.Duplex, d.Reverse, d.BoardClear, d.Deskew, d.ImgSetUse,
               d.Bright, d.Contrast, d.Rotate, d.ShowMode);
}

void TPatchDlgModel::BlankuseCBClick() {
    SpinEdit5Enabled = BlankuseCB;
}

bool TPatchDlgModel::ComboBox1KeyPress(char key) {
    return (key >= '0' && key <= '9') || key == '\b';
}

void TPatchDlgModel::ComboBox1Exit() {
    // Once this has run on an empty box, TakeBack sets the DPI to 240 instead of keeping the
    // current one.
    if (ComboBox1Text.empty()) ComboBox1Text = "240";
}

void TPatchDlgModel::TakeBack(ScanSettings& s, ScanFileSettings& file) const {
    s.BlankDelete = BlankuseCB;
    s.BlankSize = SpinEdit5;
    int dpi = 0;
    const char* first = ComboBox1Text.data();
    const char* last = first + ComboBox1Text.size();
    auto [end, ec] = std::from_chars(first, last, dpi);
    // All three tests are needed: "abc" fails on ec, "300x" stops before the end, and "0" or "-5"
    // parses but is not positive. In each case s.DPI stays as it was.
    if (ec == std::errc() && end == last && dpi > 0) s.DPI = dpi;
    s.Reverse = ReverseCB;
    s.BoardClear = BorderCB;
    s.Deskew = DeskewCB;
    s.Duplex = DuplexCB;
    s.ImgSetUse = ImgSetUseCB;
    s.Bright = SpinEdit1;
    s.Contrast = SpinEdit2;
    file.Rotate = RotateOfItem(ScanRotateRG);
    s.ShowMode = ScanShowRG;
}

}  // namespace qs
