/*
 * Reads and edits INI files through IniFile and compares the results with the exact bytes on disk.
 * Writes reach the file at once: the tests read it back directly after a call, with no separate
 * save step. Section, key and file names are found without regard to case, and edits leave
 * unrelated lines in place. The byte order mark decides the encoding, and with it which characters
 * a write accepts.
 */
#include "support/ini_file.h"

#include <gtest/gtest.h>

#include "support/error.h"
#include "support/test_dir.h"

namespace qs {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// The tests depend on the details: blanks around a key and its value, a comment inside [Scan], and
// the blank line that ends that section.
const std::string kScanIni =
    "; scanner settings\r\n"
    "[Scan]\r\n"
    "  Resolution = 300  \r\n"
    "Duplex=N\r\n"
    "; last used\r\n"
    "\r\n"
    "[Other]\r\n"
    "Keep=this\r\n"
    "Name=資料\r\n";

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCaseAndTrimsValues) {
    TempDir dir;
    // The mark makes the file UTF-8, as this source text is. The next test writes the same text
    // without it, converted to the code page.
    writeBytes(dir / "FBScan.ini", "\xEF\xBB\xBF" + kScanIni);
    IniFile ini(dir / "fbscan.INI");
    EXPECT_EQ(ini.readString("scan", "RESOLUTION"), "300");
    EXPECT_EQ(ini.readInteger("SCAN", "resolution", 1), 300);
    EXPECT_EQ(ini.readInteger("Scan", "Duplex", 7), 7);  // not a number
    EXPECT_EQ(ini.readString("Scan", "Missing", "def"), "def");
    EXPECT_EQ(ini.readString("Nowhere", "Keep", "def"), "def");
    EXPECT_EQ(ini.readString("other", "name"), "資料");
    EXPECT_TRUE(ini.sectionExists("OTHER"));
    EXPECT_FALSE(ini.sectionExists("last used"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Scan", "Other"}));
    // Keys come back in file order with the spelling on disk, and the comment line is not among
    // them.
    EXPECT_EQ(ini.keys("scan"), (std::vector<std::string>{"Resolution", "Duplex"}));
    EXPECT_EQ(IniFile(dir / "none.ini").readString("a", "b", "d"), "d");
}

TEST(IniFile, WritesKeyByKeyKeepingTheRestOfTheFile) {
    TempDir dir;
    writeBytes(dir / "FBScan.ini", encodeToCodePage(kScanIni));
    IniFile ini(dir / "FBScan.ini");

    // The new line takes the caller's spelling and drops the old blanks: "  Resolution = 300  "
    // becomes "resolution=200".
    ini.writeInteger("SCAN", "resolution", 200);  // existing key: its line is replaced
    // The section ends before its trailing blank line, so the key lands below "; last used" and
    // the blank line still separates [Other].
    ini.writeString("scan", "Brightness", "10");  // new key: after the section's last line
    ini.writeString("New", "Key", "值");          // new section: at the end
    ini.deleteKey("Other", "KEEP");
    EXPECT_EQ(readBytes(dir / "FBScan.ini"), encodeToCodePage("; scanner settings\r\n"
                                                              "[Scan]\r\n"
                                                              "resolution=200\r\n"
                                                              "Duplex=N\r\n"
                                                              "; last used\r\n"
                                                              "Brightness=10\r\n"
                                                              "\r\n"
                                                              "[Other]\r\n"
                                                              "Name=資料\r\n"
                                                              "\r\n"
                                                              "[New]\r\n"
                                                              "Key=值\r\n"));
    // The comment inside [Scan] goes with the section; the one above its header stays.
    ini.eraseSection("scan");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Other", "New"}));
    EXPECT_EQ(ini.readString("new", "key"), "值");
    // 27 bytes are the 20 of the comment line with its CR LF plus the 7 of "[Other]".
    EXPECT_EQ(readBytes(dir / "FBScan.ini").substr(0, 27), "; scanner settings\r\n[Other]");  // comment kept
}

TEST(IniFile, CreatesFileKeepsByteOrderMarkAndRefusesWhatWouldCorruptIt) {
    TempDir dir;
    IniFile fresh(dir / "new.ini");
    fresh.writeString("S", "K", "v");
    EXPECT_EQ(readBytes(dir / "new.ini"), "[S]\r\nK=v\r\n");

    // The file starts with bare LF line ends. One write turns them into CR LF throughout but keeps
    // the byte order mark.
    writeBytes(dir / "u.ini", "\xEF\xBB\xBF[S]\nK=1\n");
    IniFile utf8(dir / "u.ini");
    utf8.writeString("S", "K", "们");  // UTF-8 file: any character fits
    EXPECT_EQ(readBytes(dir / "u.ini"), "\xEF\xBB\xBF[S]\r\nK=们\r\n");

    EXPECT_THROW(fresh.writeString("S", "K", "们"), EncodingError);
    // Written as it is, the value would start a second line that reads back as a key X.
    EXPECT_THROW(fresh.writeString("S", "K", "a\r\nX=injected"), Error);
    // "K=X=v" would read back as key K with the value "X=v", so "=" is refused in a key.
    EXPECT_THROW(fresh.writeString("S", "K=X", "v"), Error);
    EXPECT_THROW(fresh.writeString("S]", "K", "v"), Error);
    EXPECT_THROW(fresh.writeString("S", "", "v"), Error);
    // The refused writes must not have changed a single byte.
    EXPECT_EQ(readBytes(dir / "new.ini"), "[S]\r\nK=v\r\n");
}

}  // namespace
}  // namespace qs
