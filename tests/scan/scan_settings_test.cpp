// Scan settings: server defaults, the scanner settings file and the
// settings dialog's model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scan/scan_settings_file.h"
#include "support/ini_file.h"

namespace fs = std::filesystem;
using namespace qs;

namespace {

// The process id in the folder name keeps parallel runs apart. A leftover file of this name is
// removed, so the returned path has no file behind it until the test writes one.
fs::path freshIni(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("qs_scan_settings_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::remove(dir / name);
    return dir / name;
}

}  // namespace

TEST(ScanSettingsFile, WithoutRowsAndFileTheBuiltInValuesHold) {
    WorkParams work = ReadWorkParams({});
    ScanSettings s;
    // Both flags start as the opposite of what is expected, so the checks below pass only if the
    // two reads really set them.
    s.Duplex = false;
    s.BlankDelete = false;
    ScanFileSettings file;
    // The server values go in first, then LoadScanIni lays the file over them, taking work.Scan
    // for keys the file lacks.
    ReadScanParameters(work, s);
    LoadScanIni(freshIni("none.ini"), work.Scan, s, file);
    EXPECT_TRUE(s.BlankDelete);
    EXPECT_EQ(s.BlankSize, 3072);
    EXPECT_TRUE(s.Duplex);
    EXPECT_FALSE(s.Reverse || s.BoardClear || s.Deskew || s.ImgSetUse);
    EXPECT_EQ(s.Bright, 0);
    EXPECT_EQ(s.ShowMode, 2);
    EXPECT_EQ(file.Rotate, 0);
    EXPECT_EQ(s.JpegQuality, 50);
}

TEST(ScanSettingsFile, FileKeysOverrideServerDefaultsKeyByKeyAndSurviveARoundTrip) {
    WorkParams work = ReadWorkParams({{"SCAN_BLANKDEL_USE", "Y"},
                                      {"SCAN_ROTATE_MODE", "3"},
                                      {"SCAN_BRIGHT", "300"},
                                      {"SCAN_DESKEW", "y"},
                                      {"FILE_COMPRESSION", "80"}});
    fs::path ini = freshIni("FBScan.ini");
    {
        // The file holds two keys, one of them not a number, so the other values checked have to
        // come from the server rows.
        std::ofstream out(ini);
        out << "[Scanner]\r\nScanBright=abc\r\nScanContrast=-20\r\n";
    }
    ScanSettings s;
    ScanFileSettings file;
    ReadScanParameters(work, s);
    LoadScanIni(ini, work.Scan, s, file);
    EXPECT_EQ(s.JpegQuality, 80);
    EXPECT_EQ(file.Rotate, 90);  // server default: no key in the file
    EXPECT_TRUE(s.Deskew);
    EXPECT_EQ(s.Bright, 0);  // not a number: the server's default, itself 0 for "300"
    EXPECT_EQ(s.Contrast, -20);

    // OK with blank deletion off: the next start keeps it off whatever the server says.
    s.BlankDelete = false;
    // 5000 and 270 differ from the built-in 3072 and the server's 90, so reading them back proves
    // they were saved.
    s.BlankSize = 5000;
    file.Rotate = 270;
    SaveScanIni(ini, s, file);
    EXPECT_EQ(IniFile(ini).readString("DeviceDelete", "Mode"), "0");
    // The server's "y" is written out as "1": saving stores the value in force, not just what the
    // user changed.
    EXPECT_EQ(IniFile(ini).readString("Scanner", "ScanDeskew"), "1");
    ScanSettings next;
    ScanFileSettings nextFile;
    LoadScanIni(ini, work.Scan, next, nextFile);
    EXPECT_FALSE(next.BlankDelete);
    EXPECT_EQ(next.BlankSize, 5000);
    EXPECT_EQ(nextFile.Rotate, 270);
    EXPECT_TRUE(next.Duplex);  // not kept in the file
}

TEST(PatchDlgModel, FillDefaultButtonAndOk) {
    // These rows differ from s in DPI and blank deletion, so the default button has something
    // visible to change.
    WorkParams work =
        ReadWorkParams({{"SCAN_DPI", "200"}, {"SCAN_ROTATE_MODE", "3"}, {"SCAN_BLANKDEL_USE", "N"}});
    ScanSettings s;  // DPI 300 from imgdpi
    s.Bright = 200;
    ScanFileSettings file;
    file.Rotate = 90;

    TPatchDlgModel dlg;
    dlg.Fill(s, file);
    EXPECT_EQ(dlg.ComboBox1Text, "300");
    EXPECT_EQ(TPatchDlgModel::DpiItems()[static_cast<size_t>(dlg.ComboBox1Index)], "300");
    // The group's index is not the angle in quarter turns: index 3 stands for 90 and index 1, used
    // further down, for 270.
    EXPECT_EQ(dlg.ScanRotateRG, 3);  // "右轉90度"
    EXPECT_EQ(dlg.SpinEdit1, 127);   // the spin edit holds -127..127
    EXPECT_TRUE(dlg.BlankuseCB && dlg.SpinEdit5Enabled);

    // The button refills the dialog's fields alone; s and file change only when TakeBack runs.
    dlg.DefaultBtClick(work.Scan);
    EXPECT_EQ(dlg.ComboBox1Text, "200");
    EXPECT_EQ(dlg.ScanRotateRG, 3);
    EXPECT_FALSE(dlg.BlankuseCB);
    EXPECT_FALSE(dlg.SpinEdit5Enabled);
    EXPECT_EQ(s.DPI, 300);  // nothing taken over yet

    dlg.ScanRotateRG = 1;
    dlg.ScanShowRG = 0;
    dlg.TakeBack(s, file);
    EXPECT_EQ(s.DPI, 200);
    EXPECT_FALSE(s.BlankDelete);
    EXPECT_EQ(file.Rotate, 270);
    EXPECT_EQ(s.ShowMode, 0);
}

TEST(PatchDlgModel, AnUnlistedDpiLeavesTheBoxEmptyAndOkKeepsTheDpiButTakesTheRest) {
    ScanSettings s;
    // 250 is not among the listed resolutions, so Fill has no entry to select, and TakeBack must
    // not turn the empty text into a DPI.
    s.DPI = 250;
    ScanFileSettings file;
    TPatchDlgModel dlg;
    dlg.Fill(s, file);
    EXPECT_EQ(dlg.ComboBox1Index, -1);
    EXPECT_EQ(dlg.ComboBox1Text, "");
    dlg.ReverseCB = true;
    dlg.TakeBack(s, file);
    EXPECT_EQ(s.DPI, 250);
    EXPECT_TRUE(s.Reverse);

    // Leaving the box while its text is empty puts 240 in it. This comes after TakeBack, so it has
    // no part in the 250 checked above.
    dlg.ComboBox1Exit();
    EXPECT_EQ(dlg.ComboBox1Text, "240");
    // The result tells whether the key is accepted: digits and backspace are, a decimal point is
    // not.
    EXPECT_TRUE(TPatchDlgModel::ComboBox1KeyPress('7'));
    EXPECT_TRUE(TPatchDlgModel::ComboBox1KeyPress('\b'));
    EXPECT_FALSE(TPatchDlgModel::ComboBox1KeyPress('.'));
}
