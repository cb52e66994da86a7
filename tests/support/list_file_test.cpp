/*
 * Covers list files, which hold one item per line, and the atomic replacement of files. The list
 * tests check both directions, bytes written and items read. The AtomicWrite tests set a fault
 * that stays active until it is reset, make a write fail at a chosen point, then check that the
 * old content is still there and which names the folder holds.
 */
#include "support/list_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/atomic_file.h"
#include "support/atomic_file_testing.h"
#include "support/error.h"
#include "support/test_dir.h"

namespace qs {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// Must match the items in the fixture file cp950_list.dat, so change both together. 碁, 銹 and €
// belong to CP950 but not to the original Big5 set, so a plain Big5 converter would fail here.
const std::vector<std::string> kFixtureLines = {"資料載入中,請稍候", "0001_A1234567010001.tif", "碁銹€"};

TEST(ListFile, WritesCp950ByteForByteLikeTheFixture) {
    TempDir dir;
    writeList(dir / "Context.dat", kFixtureLines);
    EXPECT_EQ(readBytes(dir / "Context.dat"), readBytes(QS_FIXTURES_DIR "/support/cp950_list.dat"));
    EXPECT_EQ(readList(QS_FIXTURES_DIR "/support/cp950_list.dat"), kFixtureLines);
}

TEST(ListFile, ReadsLineEndingsBomAndMissingFinalBreak) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A line break ends an item: "\r\n" alone is one empty item, while an empty file has none. A
    // last line without a break still counts. The UTF-16 row gives its length of 8, because the
    // literal would otherwise stop at the first zero byte.
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {"\xEF\xBB\xBF\xE8\xB3\x87\r\nx", {"資", "x"}},
        {std::string("\xFF\xFE\xC7\x8C\r\0\n\0", 8), {"資"}},
    };
    for (const auto& c : cases) {
        writeBytes(dir / "l.dat", c.bytes);
        EXPECT_EQ(readList(dir / "l.dat"), c.lines) << c.bytes;
    }
    EXPECT_TRUE(readList(dir / "missing.dat").empty());
}

TEST(ListFile, NamesMatchWithoutRegardToCase) {
    TempDir dir;
    writeBytes(dir / "ATTContext.dat", "x\r\n");
    EXPECT_EQ(readList(dir / "AttContext.dat"), std::vector<std::string>{"x"});
    // Writing under another spelling replaces the existing file instead of adding a twin.
    writeList(dir / "attcontext.dat", {"y"});
    // The name on disk stays "ATTContext.dat"; only its content is replaced.
    EXPECT_EQ(readBytes(dir / "ATTContext.dat"), "y\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "attcontext.dat"));
    // An empty list removes the file here, whereas writeList with an empty list leaves a file of
    // zero bytes.
    writeListOrRemove(dir / "AttContext.DAT", {});
    EXPECT_FALSE(std::filesystem::exists(dir / "ATTContext.dat"));
    writeListOrRemove(dir / "AttContext.DAT", {});  // already gone: fine
}

TEST(ListFile, EmptyListAndUtf8AndRefusals) {
    TempDir dir;
    writeList(dir / "e.dat", {});
    EXPECT_TRUE(std::filesystem::exists(dir / "e.dat"));
    EXPECT_EQ(readBytes(dir / "e.dat"), "");

    writeList(dir / "u.dat", {"们"}, FileEncoding::Utf8);
    EXPECT_EQ(readBytes(dir / "u.dat"), "们\r\n");

    // A character CP950 lacks, or an item with a line break, is refused and
    // the old list stays as it was.
    writeList(dir / "c.dat", {"old"});
    // "new" alone could be written, but one bad item refuses the whole list.
    EXPECT_THROW(writeList(dir / "c.dat", {"new", "们"}), EncodingError);
    // The item would read back as two.
    EXPECT_THROW(writeList(dir / "c.dat", {"two\r\nitems"}), Error);
    EXPECT_EQ(readBytes(dir / "c.dat"), "old\r\n");

    // The byte 0xFF is not a valid character in CP950, so reading reports an error instead of
    // returning a damaged list.
    writeBytes(dir / "bad.dat", "ok\r\n\xFF\r\n");
    EXPECT_THROW(readList(dir / "bad.dat"), EncodingError);
}

class AtomicWrite : public ::testing::Test {
  protected:
    // The fault would otherwise stay set for later tests. TearDown also runs when an ASSERT has
    // left the test early.
    void TearDown() override { testing::setAtomicWriteFault(testing::AtomicWriteFault::None); }

    // directory_iterator gives no fixed order, so the names are sorted to allow comparing and
    // indexing them.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

TEST_F(AtomicWrite, ReplacesWholeFileAndKeepsMode) {
    writeFileAtomic(dir / "f.dat", "first");
    // Replacing by rename puts a new file in place, so the mode of the old one has to be carried
    // over; 0640 makes a loss visible.
    std::filesystem::permissions(dir / "f.dat", std::filesystem::perms(0640));
    writeFileAtomic(dir / "f.dat", "second, longer");
    std::string bytes;
    ASSERT_TRUE(readFileBytes(dir / "f.dat", bytes));
    EXPECT_EQ(bytes, "second, longer");
    EXPECT_EQ(std::filesystem::status(dir / "f.dat").permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"f.dat"});
    EXPECT_FALSE(readFileBytes(dir / "none", bytes));
}

TEST_F(AtomicWrite, FailuresKeepOldFileAndLeaveNoTemporaryFile) {
    writeList(dir / "Context.dat", {"001_A.tif", "002_B.tif"});
    const std::string before = readBytes(dir / "Context.dat");
    // Both faults end in an Error that names the target file, and neither may leave a temporary
    // file behind.
    for (auto fault : {testing::AtomicWriteFault::FailWrite, testing::AtomicWriteFault::FailRename}) {
        testing::setAtomicWriteFault(fault);
        try {
            writeList(dir / "Context.dat", {"003_C.tif"});
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("Context.dat"), std::string::npos) << e.what();
        }
        EXPECT_EQ(readBytes(dir / "Context.dat"), before);
        EXPECT_EQ(folderNames(), std::vector<std::string>{"Context.dat"});
    }
}

TEST_F(AtomicWrite, CrashBeforeRenameLeavesOldFileAndOnlyAnIgnoredTemporary) {
    writeList(dir / "Context.dat", {"001_A.tif", "002_B.tif"});
    const std::string before = readBytes(dir / "Context.dat");

    testing::setAtomicWriteFault(testing::AtomicWriteFault::CrashBeforeRename);
    // Unlike the failures above, a crash gives no chance to clean up, so the temporary file
    // remains.
    EXPECT_THROW(writeList(dir / "Context.dat", {"003_C.tif"}), testing::SimulatedCrash);
    // Must be cleared before the writeList further down, which has to succeed.
    testing::setAtomicWriteFault(testing::AtomicWriteFault::None);

    EXPECT_EQ(readBytes(dir / "Context.dat"), before);
    auto names = folderNames();
    // ASSERT, because the lines below index both names; the temporary one sorts first.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "Context.dat");
    EXPECT_TRUE(isAtomicTempName(names[0])) << names[0];
    EXPECT_EQ(readBytes(dir / names[0]), "003_C.tif\r\n");  // the lost write is complete, just not in place
    EXPECT_FALSE(isAtomicTempName("Context.dat"));
    EXPECT_FALSE(isAtomicTempName(".tmp"));

    // Readers, including the case-insensitive look-up, still see the old list.
    EXPECT_EQ(readList(dir / "context.DAT"), (std::vector<std::string>{"001_A.tif", "002_B.tif"}));
    // The leftover temporary file does not get in the way of a later write.
    writeList(dir / "Context.dat", {"004_D.tif"});
    EXPECT_EQ(readList(dir / "Context.dat"), std::vector<std::string>{"004_D.tif"});
}

TEST_F(AtomicWrite, ReportsUnwritableFolder) {
    // Missing parent folders are not created; the write fails.
    EXPECT_THROW(writeFileAtomic(dir / "no" / "such" / "f.dat", "x"), Error);
    std::filesystem::create_directory(dir / "sub");
    // Here the target itself is an existing folder.
    EXPECT_THROW(writeFileAtomic(dir / "sub", "x"), Error);
}

}  // namespace
}  // namespace qs
