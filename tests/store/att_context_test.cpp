/*
 * Checks that attachment names survive encoding for the case folder and decoding for display. The
 * last test adds the list file that holds the encoded names and the check FileInFolder makes
 * before a name becomes a path.
 */
#include "store/att_context.h"

#include <gtest/gtest.h>

#include "store/work_dir.h"
#include "support/error.h"
#include "support/test_dir.h"

namespace qs {
namespace {

TEST(AttContext, EncodesNamesForTheCaseFolderAndDecodesThemForDisplay) {
    struct Case {
        const char* name;
        const char* encoded;
    };
    // A blank becomes "+", so a real "+" has to become "%2b", or decoding would turn it into a
    // blank.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"a b.pdf", "a+b.pdf"},
        {"報告 1.pdf", "%e5%a0%b1%e5%91%8a+1.pdf"},
        {"!$'()*-.@_AZaz09", "!$'()*-.@_AZaz09"},
        {"50%+x~#&=,;[]{}", "50%25%2bx%7e%23%26%3d%2c%3b%5b%5d%7b%7d"},
        {"back\\slash:colon.pdf", "back%5cslash%3acolon.pdf"},
        {"tab\tcr\r.pdf", "tab%09cr%0d.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeAttachName(c.name), c.encoded);
        EXPECT_EQ(DecodeAttachName(c.encoded), c.name);
    }
    EXPECT_EQ(EncodeAttachName("/home/op/掃描/a b.pdf"), "a+b.pdf");  // the path is dropped
}

TEST(AttContext, DecodingDamagedNamesStaysReadable) {
    EXPECT_EQ(DecodeAttachName("100%zz%4"), "100%zz%4");
    EXPECT_EQ(DecodeAttachName("%E5%A0%B1"), "報");  // upper-case hex is read too
    // 0xFF cannot occur in UTF-8, so U+FFFD takes its place. The literal is split because "b"
    // would otherwise be read as part of the hex escape.
    EXPECT_EQ(DecodeAttachName("a%ffb"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(DecodeAttachName("%e5%a0"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // cut sequence
}

TEST(AttContext, ListIsDeletedWithItsLastLineAndNamesAreCheckedBeforeUse) {
    test::TempDir dir;
    WriteAttachList(dir.path(), {"a+b.pdf", "%e5%a0%b1.pdf"});
    EXPECT_EQ(test::readBytes(dir / "AttContext.dat"), "a+b.pdf\r\n%e5%a0%b1.pdf\r\n");
    EXPECT_EQ(ReadAttachList(dir.path()), (std::vector<std::string>{"a+b.pdf", "%e5%a0%b1.pdf"}));
    WriteAttachList(dir.path(), {});
    EXPECT_FALSE(std::filesystem::exists(dir / "AttContext.dat"));

    // Encoding drops the path up to the last slash but leaves dots alone, so ".." arrives
    // unchanged and FileInFolder has to refuse it.
    EXPECT_EQ(FileInFolder(dir.path(), EncodeAttachName("x/../y.pdf"), "attached file"), dir / "y.pdf");
    EXPECT_THROW(FileInFolder(dir.path(), EncodeAttachName(".."), "attached file"), UnsafeNameError);
}

}  // namespace
}  // namespace qs
