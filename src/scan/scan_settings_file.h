// Scan settings: the server's defaults (ScanDefaults, from the work
// parameters), the per-user scanner settings file "FBScan.ini" and the model
// of the settings dialog.
//
// Where the values come from: DPI from the page's imgdpi alone (SCAN_DPI is
// only what the dialog's default button and the black-and-white menu item
// apply); Duplex from SCAN_DUPLEX; JpegQuality from FILE_COMPRESSION; the
// ten file settings from "FBScan.ini", key by key falling back to the
// server's default.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "reference/work_params.h"
#include "settings/scan_settings.h"

namespace qs {

// The server's scan defaults (SCAN_* work parameters).
using ScanDefaults = ScanParamDefaults;

inline constexpr const char* kScanIniFileName = "FBScan.ini";

// The settings that live in "FBScan.ini" besides ScanSettings: the rotation
// is read, shown, edited and saved, but pages are not turned by it.
struct ScanFileSettings {
    int Rotate = 0;  // 0, 90, 180, 270
};

// ReadScanParameters: JpegQuality := FILE_COMPRESSION, Duplex := SCAN_DUPLEX.
void ReadScanParameters(const WorkParams& work, ScanSettings& settings);

// LoadScanIni: the ten file settings; a missing file, key or a value that is
// not a whole number gives the server's default of that key.
void LoadScanIni(const std::filesystem::path& iniFile, const ScanDefaults& defaults, ScanSettings& settings,
                 ScanFileSettings& file);
// SaveScanIni: writes the ten settings (booleans "1"/"0"); DPI and Duplex are
// not kept.
void SaveScanIni(const std::filesystem::path& iniFile, const ScanSettings& settings,
                 const ScanFileSettings& file);

// The settings dialog "空白頁設定" without its window: the state of its
// controls and the handlers' logic.
class TPatchDlgModel {
  public:
    static constexpr int kSpinMin = -127;
    static constexpr int kSpinMax = 127;
    static constexpr int kDpiMaxLength = 4;
    static const std::vector<std::string>& DpiItems();

    // Control state.
    bool BlankuseCB = false;
    bool SpinEdit5Enabled = false;
    int SpinEdit5 = 0;          // blank size, bytes
    int ComboBox1Index = -1;    // selected DPI item, -1 none
    std::string ComboBox1Text;  // the box's text
    bool ComboBox1Enabled = false;
    bool DuplexCB = false;
    bool DuplexCBEnabled = false;
    bool ReverseCB = false;
    bool BorderCB = false;
    bool DeskewCB = false;
    bool ImgSetUseCB = false;
    int SpinEdit1 = 0;     // brightness, kSpinMin..kSpinMax
    int SpinEdit2 = 0;     // contrast, kSpinMin..kSpinMax
    int ScanRotateRG = 0;  // "無", "左轉90度", "轉180度", "右轉90度"
    int ScanShowRG = 0;    // "清楚影像(慢)", "模糊影像(普通)", "無影像(超快)"

    // Fills every control from the current settings.
    void Fill(const ScanSettings& settings, const ScanFileSettings& file);
    // "預設值": every control from the server's defaults; nothing is taken
    // over until OK.
    void DefaultBtClick(const ScanDefaults& defaults);
    // The blank-size edit follows the check box.
    void BlankuseCBClick();
    // Whether a key typed into the DPI box is accepted: digits and backspace.
    static bool ComboBox1KeyPress(char key);
    // Leaving an empty DPI box puts "240" into it.
    void ComboBox1Exit();
    // OK: takes every control back into the settings. A DPI box that is
    // empty or holds no whole number from 1 up keeps the current DPI (the box
    // is disabled, and a DPI outside its list leaves it empty).
    void TakeBack(ScanSettings& settings, ScanFileSettings& file) const;

    // Radio item <-> setting.
    static int RotateItem(int rotate);  // 0, 90, 180, 270 → 0, 3, 2, 1
    static int RotateOfItem(int item);  // 0, 1, 2, 3 → 0, 270, 180, 90

  private:
    void selectDpi(int dpi);
    void fillCommon(bool blankDelete, int blankSize, int dpi, bool duplex, bool reverse, bool border,
                    bool deskew, bool imgSetUse, int bright, int contrast, int rotate, int showMode);
};

}  // namespace qs
