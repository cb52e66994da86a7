/*
 * Exercises SafeEntryPath, FolderZipInputs, CreateZip and ExtractZip on real files in temporary
 * directories. The name rules are checked first on plain strings, then through archives: some
 * built by CreateZip, others by writeRawZip, which goes to libzip directly so that names CreateZip
 * refuses can still reach ExtractZip. A refused name shows up as UnsafeNameError, and damaged,
 * foreign or missing input as Error. After a refusal most tests also look at the disk, since an
 * exception alone would not show that files had been left behind.
 */
#include "service/zip_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include "support/error.h"
#include "support/test_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// Writes an archive with raw entry names (no checks), as a hostile or
// foreign tool would; `symlinks` marks entries as Unix symbolic links.
void writeRawZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries,
                 const std::vector<std::string>& symlinks = {}) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // ASSERT_* returns from this helper, not from the calling test, so after a failure here the
    // test is marked failed but still runs on.
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip reads the bytes during
        // zip_close, so entries has to stay alive until then.
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << name;
        if (std::find(symlinks.begin(), symlinks.end(), name) != symlinks.end()) {
            // The upper 16 bits of the attributes carry the Unix st_mode, hence the shift. The
            // bytes of such an entry are the link's target, for example "/etc".
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    ASSERT_EQ(zip_close(z), 0);
}

TEST(SafeEntryPath, AcceptsPlainPathsAndMapsBackslashes) {
    EXPECT_EQ(SafeEntryPath("A0000001.xml"), fs::path("A0000001.xml"));
    EXPECT_EQ(SafeEntryPath("DEMO/A0000001.xml"), fs::path("DEMO/A0000001.xml"));
    EXPECT_EQ(SafeEntryPath("DEMO\\A0000001.xml"), fs::path("DEMO/A0000001.xml"));
    // fs::path compares element by element without normalising, so the leading "." must really be
    // gone for this to match.
    EXPECT_EQ(SafeEntryPath("./DEMO//x.xml"), fs::path("DEMO/x.xml"));
    // As a path "DEMO/" has an extra empty last element and would not equal "DEMO" if the slash
    // were kept.
    EXPECT_EQ(SafeEntryPath("DEMO/"), fs::path("DEMO"));
    EXPECT_EQ(SafeEntryPath("表單/範本.xml"), fs::path("表單/範本.xml"));
}

TEST(SafeEntryPath, RefusesNamesThatLeaveTheFolder) {
    // "", "./" and "a/.." do not climb out, but they name the folder itself and no file in it.
    // "C:evil.txt" has no slash after the drive and is refused all the same.
    for (const char* name :
         {"../evil.txt", "a/../../evil.txt", "..\\evil.txt", "a\\..\\..\\evil", "/etc/passwd", "\\evil.txt",
          "C:/evil.txt", "C:evil.txt", "D:\\x\\evil.txt", "", "./", "a/.."}) {
        try {
            SafeEntryPath(name);
            ADD_FAILURE() << "accepted \"" << name << "\"";
        } catch (const UnsafeNameError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST(ZipArchive, RoundTripKeepsPathsAndOverwrites) {
    TempDir dir;
    fs::create_directories(dir / "src/DEMO/sub");
    writeBytes(dir / "src/DEMO/a.xml", "<form/>");
    // The length 4 is needed because the literal starts with a NUL, which would otherwise end the
    // string at once.
    writeBytes(dir / "src/DEMO/sub/b.bin", std::string("\0\1\2\xff", 4));
    writeBytes(dir / "src/LastDateTime.dat", "x");
    const auto inputs = FolderZipInputs(dir / "src", {"LastDateTime.dat"});
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].name, "DEMO/a.xml");
    EXPECT_EQ(inputs[1].name, "DEMO/sub/b.bin");

    std::vector<ZipInput> all = inputs;
    // With an empty path as second field the entry takes its content from the third one, so text
    // in memory can sit beside files from disk.
    all.push_back({"說明.txt", {}, "中文"});
    CreateZip(dir / "out.zip", all);

    fs::create_directories(dir / "dst/DEMO");
    // The old text is longer than the 7 new bytes, so writing over it without truncating would
    // leave a visible tail.
    writeBytes(dir / "dst/DEMO/a.xml", "old content that is longer");
    // Two files from the folder plus the text entry make 3. The folder dst/DEMO/sub does not exist
    // yet, so extraction has to create it.
    EXPECT_EQ(ExtractZip(dir / "out.zip", dir / "dst"), 3u);
    EXPECT_EQ(readBytes(dir / "dst/DEMO/a.xml"), "<form/>");
    EXPECT_EQ(readBytes(dir / "dst/DEMO/sub/b.bin"), std::string("\0\1\2\xff", 4));
    EXPECT_EQ(readBytes(dir / "dst/說明.txt"), "中文");
    EXPECT_FALSE(fs::exists(dir / "dst/LastDateTime.dat"));
}

TEST(ZipArchive, ExtractionOverwritesAFileOfTheSameNameInAnotherCase) {
    TempDir dir;
    writeRawZip(dir / "a.zip", {{"demo/FORM.XML", "new"}});
    fs::create_directories(dir / "dst/DEMO");
    writeBytes(dir / "dst/DEMO/form.xml", "old");
    ExtractZip(dir / "a.zip", dir / "dst");
    EXPECT_EQ(readBytes(dir / "dst/DEMO/form.xml"), "new");
    // A single entry in dst shows that "demo" was matched to the existing DEMO and no second
    // folder was made beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dst"), fs::directory_iterator()), 1);
}

TEST(ZipArchive, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<std::string> symlinks;
        const char* named;
    };
    const std::vector<Case> cases = {
        {"parent", {{"good.xml", "g"}, {"../evil.txt", "e"}}, {}, "../evil.txt"},
        {"deep parent", {{"good.xml", "g"}, {"DEMO/../../evil.txt", "e"}}, {}, "DEMO/../../evil.txt"},
        {"absolute", {{"good.xml", "g"}, {"/tmp/qs-evil.txt", "e"}}, {}, "/tmp/qs-evil.txt"},
        {"backslash", {{"good.xml", "g"}, {"..\\evil.txt", "e"}}, {}, "..\\evil.txt"},
        {"drive", {{"good.xml", "g"}, {"C:\\evil.txt", "e"}}, {}, "C:\\evil.txt"},
        {"symlink", {{"good.xml", "g"}, {"link", "/etc"}}, {"link"}, "link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The target lies two levels down, so "../evil.txt" would land in box, still inside the
        // temporary directory where the checks below can find it.
        fs::create_directories(dir / "box/folder");
        writeRawZip(dir / "hostile.zip", c.entries, c.symlinks);
        try {
            ExtractZip(dir / "hostile.zip", dir / "box/folder");
            ADD_FAILURE() << "extracted";
        } catch (const UnsafeNameError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fs::is_empty(dir / "box/folder"));
        EXPECT_FALSE(fs::exists(dir / "box/evil.txt"));
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    }
    EXPECT_FALSE(fs::exists("/tmp/qs-evil.txt"));
}

TEST(ZipArchive, ASymlinkInTheTargetFolderDoesNotLeadOutside) {
    TempDir dir;
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "folder");
    // The entry name "DEMO/x.xml" passes the name rules; the refusal has to come from seeing that
    // DEMO on disk is a link.
    fs::create_directory_symlink(dir / "outside", dir / "folder/DEMO");
    writeRawZip(dir / "a.zip", {{"DEMO/x.xml", "x"}});
    EXPECT_THROW(ExtractZip(dir / "a.zip", dir / "folder"), UnsafeNameError);
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

TEST(ZipArchive, DamagedOrMissingArchivesGiveAClearError) {
    TempDir dir;
    writeBytes(dir / "not.zip", "nodata\r\n");
    EXPECT_THROW(ExtractZip(dir / "not.zip", dir / "dst"), Error);
    EXPECT_THROW(ExtractZip(dir / "missing.zip", dir / "dst"), Error);

    // A stored entry whose bytes were changed after writing fails its CRC.
    CreateZip(dir / "ok.zip", {{"a.txt", {}, std::string(1000, 'a')}}, ZipCompression::Store);
    std::string bytes = readBytes(dir / "ok.zip");
    // Store keeps the content uncompressed, so the run of 'a' can be found in the archive.
    // Changing one byte 50 into it leaves all lengths and offsets as they were, and just the
    // checksum disagrees.
    const auto at = bytes.find(std::string(100, 'a'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 50] = 'b';
    writeBytes(dir / "bad.zip", bytes);
    try {
        ExtractZip(dir / "bad.zip", dir / "dst");
        ADD_FAILURE() << "extracted a damaged entry";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("a.txt"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "dst/a.txt"));
}

TEST(ZipArchive, CreationRefusesUnsafeNamesAndMissingFiles) {
    TempDir dir;
    EXPECT_THROW(CreateZip(dir / "a.zip", {{"../x", {}, "x"}}), UnsafeNameError);
    EXPECT_THROW(CreateZip(dir / "a.zip", {{"x", dir / "missing", {}}}), Error);
    // Neither failed call may leave a partial archive under the final name.
    EXPECT_FALSE(fs::exists(dir / "a.zip"));
}

}  // namespace
}  // namespace qs
