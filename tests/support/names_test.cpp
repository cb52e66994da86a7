/*
 * Tests two kinds of name handling: finding the spelling a name has on disk, and refusing names
 * that could lead out of their folder. The resolver tests build a small folder tree and compare
 * whole paths, so they need a file system that tells letter cases apart. The safe-name tests touch
 * no files; they check the verdict and the wording of the error.
 */
#include <gtest/gtest.h>

#include "support/error.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/test_dir.h"

namespace qs {
namespace {

using test::TempDir;
using test::writeBytes;

TEST(NameResolver, ExactNameFirstThenCaseInsensitive) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Upload" / "Attach");
    writeBytes(dir / "Upload" / "Attach" / "AttContext.dat", "");
    writeBytes(dir / "Upload" / "attcontext.dat", "");
    writeBytes(dir / "Upload" / "ATTCONTEXT.dat", "");

    EXPECT_EQ(resolveName(dir.path(), "upload"), dir / "Upload");
    EXPECT_EQ(resolveName(dir / "Upload", "ATTCONTEXT.dat"), dir / "Upload" / "ATTCONTEXT.dat");
    // Two candidates differ only in case: the choice does not depend on listing order.
    EXPECT_EQ(resolveName(dir / "Upload", "AttContext.dat"), dir / "Upload" / "ATTCONTEXT.dat");
    // Without a match the name comes back as asked, even when the folder itself is missing, so the
    // result can serve as the path of a new file.
    EXPECT_EQ(resolveName(dir.path(), "missing"), dir / "missing");
    EXPECT_EQ(resolveName(dir / "nofolder", "x"), dir / "nofolder" / "x");
    EXPECT_EQ(resolvePath(dir.path(), "UPLOAD/attach/ATTCONTEXT.DAT"),
              dir / "Upload" / "Attach" / "AttContext.dat");
    // "upload" takes its spelling from disk; from the missing "New" on, the parts stay as given.
    EXPECT_EQ(resolvePath(dir.path(), "upload/New/x.dat"), dir / "Upload" / "New" / "x.dat");

    EXPECT_TRUE(sameNameIgnoringCase("Context.dat", "CONTEXT.DAT"));
    EXPECT_FALSE(sameNameIgnoringCase("Context.dat", "Context.da"));
    // Both names have the same length and differ only in the last character, so a comparison
    // limited to length or ASCII letters would call them equal.
    EXPECT_FALSE(sameNameIgnoringCase("資料", "資枓"));
}

TEST(SafeName, Components) {
    struct Case {
        std::string name;
        const char* reason;  // nullptr: accepted
    };
    // ".." counts only as a whole part between separators, so "a..b" and "..." pass. It is
    // reported ahead of the separator: "..\\x" gives the ".." reason, not the backslash one. The
    // name with a zero byte needs its length of 3, or the literal would end after "a".
    const Case cases[] = {
        {"A1234567", nullptr},
        {"A12345670(2)", nullptr},
        {"001_A12345670100001.tif", nullptr},
        {"資料", nullptr},
        {"a..b", nullptr},
        {"...", nullptr},
        {".hidden", nullptr},
        {"", "it is empty"},
        {".", "it is \".\""},
        {"..", "it contains \"..\""},
        {"..\\x", "it contains \"..\""},
        {"x/../y", "it contains \"..\""},
        {"a/b", "it contains \"/\""},
        {"a\\b", "it contains \"\\\""},
        {"C:x", "it starts with a drive \"C:\""},
        {std::string("a\0b", 3), "NUL"},
        {"a\r\nb", "control character"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSafeNameComponent(c.name), c.reason == nullptr) << c.name;
        if (c.reason) {
            try {
                requireSafeNameComponent(c.name, "case number");
                ADD_FAILURE() << c.name;
            } catch (const UnsafeNameError& e) {
                EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
                // rfind with position 0 can match only at the start, so this checks that the
                // message begins with the caller's label and the opening quote.
                EXPECT_EQ(std::string(e.what()).rfind("case number \"", 0), 0u) << e.what();
            }
        } else {
            EXPECT_NO_THROW(requireSafeNameComponent(c.name, "case number"));
        }
    }
    try {
        requireSafeNameComponent("..\\x", "case number");
    } catch (const UnsafeNameError& e) {
        EXPECT_STREQ(e.what(), "case number \"..\\x\" is not a valid name: it contains \"..\"");
    }
}

TEST(SafeName, RelativePaths) {
    // Unlike a single component, a path may hold either separator, doubled or at the end.
    for (std::string ok : {"Img/001_A.tif", "Img/", "a//b", "A1234567\\Context.dat", "x"})
        EXPECT_NO_THROW(requireSafeRelativePath(ok, "archive entry")) << ok;
    // Refused are an empty path, a leading separator, a drive, a "." or ".." part and a control
    // character.
    for (std::string bad : {"", "/etc/passwd", "\\x", "C:/x", "a/../../b", "../x", "a/./b", "a/\n"})
        EXPECT_THROW(requireSafeRelativePath(bad, "archive entry"), UnsafeNameError) << bad;
}

}  // namespace
}  // namespace qs
