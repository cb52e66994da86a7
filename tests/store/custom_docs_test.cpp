/*
 * Covers two INI files kept in a case folder: the custom documents, which users name themselves,
 * and the links between cases for each document folder. A custom document's number is a prefix
 * chosen from the session parameters plus a running count, and its section in the file stores the
 * name and form ID that the lookups search. The tests fix the file layout byte for byte and check
 * that numbers stay unique after erasing or damage.
 */
#include "store/custom_docs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/use_case.h"
#include "support/error.h"
#include "support/test_dir.h"

namespace qs {
namespace {

TEST(CustomDocs, PrefixFollowsTheWarehouseSwitch) {
    struct Case {
        const char *inWh, *mode, *category, *prefix;
    };
    // In the NSCAN rows the prefix follows FIs_In_Wh whatever the category says; in the ESCAN rows
    // it follows FWH_category, so "Y" with category "N" gives YYYYY.
    const Case cases[] = {
        {"Y", "NSCAN", "", "ZZZZZ"},  {"Y", "NSCAN", "N", "ZZZZZ"}, {"N", "NSCAN", "Y", "YYYYY"},
        {"", "NSCAN", "", "YYYYY"},   {"Y", "ESCAN", "N", "YYYYY"}, {"Y", "ESCAN", "Y", "ZZZZZ"},
        {"N", "ESCAN", "N", "YYYYY"},
    };
    for (const Case& c : cases) {
        SessionParams p;
        p.FIs_In_Wh = c.inWh;
        p.FMode = c.mode;
        p.FWH_category = c.category;
        EXPECT_EQ(CustomDocPrefix(p), c.prefix) << c.inWh << " " << c.mode << " " << c.category;
    }
}

TEST(CustomDocs, FileLayoutInTheCodePage) {
    test::TempDir c;
    EXPECT_EQ(CustomDocCount(c.path()), 0);
    EXPECT_EQ(AddCustomDoc(c.path(), "王小明", "ZZZZZ"), "ZZZZZ001");
    EXPECT_EQ(test::readBytes(c / "CustomDocNo.ini"),
              "[CustomCount]\r\nCount=1\r\n\r\n[ZZZZZ001]\r\nFormID=ZZZZZ001010101A\r\n"
              "Name=\xA4\xFD\xA4\x70\xA9\xFA\r\n");
    EXPECT_EQ(CustomDocName(c.path(), "ZZZZZ001"), "王小明");
    EXPECT_EQ(CustomDocFormID(c.path(), "ZZZZZ001"), "ZZZZZ001010101A");
    EXPECT_EQ(CustomDocName(c.path(), "ZZZZZ009"), "");
}

TEST(CustomDocs, NumbersAreNotReusedAfterErasing) {
    test::TempDir c;
    EXPECT_EQ(AddCustomDoc(c.path(), "甲", "ZZZZZ"), "ZZZZZ001");
    EXPECT_EQ(AddCustomDoc(c.path(), "乙", "ZZZZZ"), "ZZZZZ002");
    // The count is shared by both prefixes, so the third document is 003 although it is the first
    // with YYYYY.
    EXPECT_EQ(AddCustomDoc(c.path(), "丙", "YYYYY"), "YYYYY003");
    EraseCustomDoc(c.path(), "ZZZZZ002");
    // Erasing removes the section but leaves Count at 3, which is why the next document becomes
    // 004 and 002 is not given out again.
    EXPECT_EQ(CustomDocCount(c.path()), 3);
    EXPECT_FALSE(CustomNameExists(c.path(), "乙"));
    EXPECT_EQ(AddCustomDoc(c.path(), "乙", "ZZZZZ"), "ZZZZZ004");
    EXPECT_EQ(CustomDocByName(c.path(), "乙"), "ZZZZZ004");
    EXPECT_EQ(CustomDocByName(c.path(), "丙"), "YYYYY003");
    EXPECT_EQ(CustomDocByName(c.path(), "丁"), "");
    EXPECT_EQ(CustomDocByName(c.path(), ""), "");
}

TEST(CustomDocs, LookupByNamePrefersTheWarehouseNumberAndMatchesExactly) {
    test::TempDir c;
    // YYYYY001 comes first in the file, so finding ZZZZZ001 shows that the prefix decides and not
    // the order. It also has no FormID line, and a form ID that is not stored is not recognised.
    test::writeBytes(c / "CustomDocNo.ini",
                     "[CustomCount]\r\nCount=2\r\n[YYYYY001]\r\nName=Same\r\n[ZZZZZ001]\r\nName=Same\r\n"
                     "[YYYYY002]\r\nName=Other\r\nFormID=YYYYY002010101A\r\n");
    EXPECT_EQ(CustomDocByName(c.path(), "Same"), "ZZZZZ001");
    EXPECT_EQ(CustomDocByName(c.path(), "other"), "");
    EXPECT_TRUE(IsCustomFormID(c.path(), "YYYYY002010101A"));
    EXPECT_FALSE(IsCustomFormID(c.path(), "YYYYY002010102A"));
    EXPECT_FALSE(IsCustomFormID(c.path(), "YYYYY001010101A"));
    EXPECT_FALSE(IsCustomFormID(c.path(), ""));
}

TEST(CustomDocs, DamagedCountDoesNotOverwriteAnotherDocument) {
    test::TempDir c;
    // Count cannot be read as a number, so numbering must not restart at the existing ZZZZZ001.
    // The new document gets 002, and Count is written as 2 again.
    test::writeBytes(c / "CustomDocNo.ini", "[CustomCount]\r\nCount=x\r\n[ZZZZZ001]\r\nName=Kept\r\n");
    EXPECT_EQ(AddCustomDoc(c.path(), "New", "ZZZZZ"), "ZZZZZ002");
    EXPECT_EQ(CustomDocName(c.path(), "ZZZZZ001"), "Kept");
    EXPECT_EQ(CustomDocCount(c.path()), 2);
    // A line break would split the entry in the INI file; the name is refused before the count
    // goes up.
    EXPECT_THROW(AddCustomDoc(c.path(), "two\nlines", "ZZZZZ"), Error);
    EXPECT_EQ(CustomDocCount(c.path()), 2);
}

TEST(UseCase, LinksPerDocumentFolder) {
    test::TempDir c;
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::From, c.path(), "DOC00001"), "");
    // The case linked to comes before the case linked from in the arguments, the reverse of their
    // order in the file. Both keys are written even when one is empty.
    WriteUseCaseLink(c.path(), "", "OLD0000000000001", "DOC00001");
    WriteUseCaseLink(c.path(), "NEW0000000000002", "", "DOC00002(1)");
    EXPECT_EQ(test::readBytes(c / "UseCase.ini"),
              "[DOC00001]\r\nFROM_CASEID=OLD0000000000001\r\nTO_CASEID=\r\n\r\n"
              "[DOC00002(1)]\r\nFROM_CASEID=\r\nTO_CASEID=NEW0000000000002\r\n");
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::From, c.path(), "DOC00001"), "OLD0000000000001");
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::To, c.path(), "DOC00001"), "");
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::To, c.path(), "DOC00002(1)"), "NEW0000000000002");
    EraseUseCaseLink(c.path(), "DOC00001");
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::From, c.path(), "DOC00001"), "");
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::To, c.path(), "DOC00002(1)"), "NEW0000000000002");
}

}  // namespace
}  // namespace qs
