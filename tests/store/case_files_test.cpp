/*
 * Pins down the bytes and the reading rules of the small line-based files that describe a case:
 * the case list, documents with their copies, pages, edited folders and the credit answer. Each
 * test works in its own temporary folder and compares raw bytes as well as what the readers
 * return, so a writer and a reader that are wrong in the same way still fail. The files differ in
 * what an empty list means: some are deleted, others stay with zero bytes.
 */
#include "store/case_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/error.h"
#include "support/test_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(CaseFiles, CaseListIsCp950WithCrLfAndGoesWithItsLastLine) {
    test::TempDir work;
    WriteCaseList(work.path(), {"未配號0001", "A123456789012345"});
    EXPECT_EQ(test::readBytes(work / "CaseList.dat"),
              "\xA5\xBC\xB0\x74\xB8\xB9"
              "0001\r\nA123456789012345\r\n");
    EXPECT_EQ(ReadCaseList(work.path()), (Lines{"未配號0001", "A123456789012345"}));
    // Writing an empty list deletes the file, and reading a missing file gives an empty list, so
    // callers need no check for existence.
    WriteCaseList(work.path(), {});
    EXPECT_FALSE(fs::exists(work / "CaseList.dat"));
    EXPECT_EQ(ReadCaseList(work.path()), Lines{});
}

TEST(CaseFiles, DocumentListPairIsAlwaysWrittenAlsoEmpty) {
    test::TempDir c;
    WriteCaseDocList(c.path(), {{"DOC00001", 1}, {"DOC00002(1)", 3}, {"ZZZZZ001", 1}});
    EXPECT_EQ(test::readBytes(c / "CaseDocNo.dat"), "DOC00001\r\nDOC00002(1)\r\nZZZZZ001\r\n");
    EXPECT_EQ(test::readBytes(c / "CaseDocNo_Copies.dat"), "1\r\n3\r\n1\r\n");
    EXPECT_EQ(ReadCaseDocList(c.path()),
              (std::vector<CaseDocEntry>{{"DOC00001", 1}, {"DOC00002(1)", 3}, {"ZZZZZ001", 1}}));

    // Unlike the case list, an empty document list leaves both files in place with zero bytes.
    WriteCaseDocList(c.path(), {});
    ASSERT_TRUE(fs::exists(c / "CaseDocNo.dat"));
    ASSERT_TRUE(fs::exists(c / "CaseDocNo_Copies.dat"));
    EXPECT_EQ(fs::file_size(c / "CaseDocNo.dat"), 0u);
    EXPECT_EQ(fs::file_size(c / "CaseDocNo_Copies.dat"), 0u);
    EXPECT_TRUE(ReadCaseDocList(c.path()).empty());
}

TEST(CaseFiles, CopiesFileIsReadStrictly) {
    struct Case {
        const char* copies;  // nullptr: no copies file
        std::vector<int> expected;
        const char* error;  // part of the message when reading must fail
    };
    // The number file has two documents throughout. Without a copies file each counts as one copy,
    // but a file that is there must give a valid integer for both; a blank line is an error, not a
    // default.
    const Case cases[] = {
        {nullptr, {1, 1}, nullptr},
        {"2\r\n5\r\n", {2, 5}, nullptr},
        {"2\r\n5\r\n7\r\n", {2, 5}, nullptr},  // surplus copies lines are ignored
        {"2\r\n", {}, "has 1 lines for the 2 document folders"},
        {"2\r\nfive\r\n", {}, "line 2: 'five' is not a valid integer value"},
        {"2\r\n\r\n", {}, "line 2: '' is not a valid integer value"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.copies ? k.copies : "(none)");
        test::TempDir c;
        test::writeBytes(c / "CaseDocNo.dat", "DOC00001\r\nDOC00002\r\n");
        if (k.copies) test::writeBytes(c / "CaseDocNo_Copies.dat", k.copies);
        EXPECT_EQ(HasCaseDocCopies(c.path()), k.copies != nullptr);
        if (k.error) {
            // Caught by hand rather than with EXPECT_THROW because the message matters too: it has
            // to name the file and the reason.
            try {
                ReadCaseDocList(c.path());
                ADD_FAILURE() << "expected qs::Error";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(k.error), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("CaseDocNo_Copies.dat"), std::string::npos);
            }
            continue;
        }
        std::vector<CaseDocEntry> entries = ReadCaseDocList(c.path());
        ASSERT_EQ(entries.size(), k.expected.size());
        for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].copies, k.expected[i]);
    }
}

TEST(CaseFiles, PageListsAreMatchedWithoutRegardToCaseAndDeletedWhenEmpty) {
    test::TempDir folder;
    // A store made on the original file system may spell the name differently.
    test::writeBytes(folder / "CONTEXT.DAT", "001_F.tif\r\n");
    EXPECT_EQ(ReadPageList(folder.path()), Lines{"001_F.tif"});
    // The writer has to find the existing CONTEXT.DAT and reuse its spelling; on a case-sensitive
    // file system a second list would otherwise appear beside it.
    WritePageList(folder.path(), {"001_F.tif", "002_F.tif"});
    EXPECT_EQ(test::readBytes(folder / "CONTEXT.DAT"), "001_F.tif\r\n002_F.tif\r\n");
    EXPECT_FALSE(fs::exists(folder / "Context.dat"));  // no twin file
    WritePageList(folder.path(), {});
    EXPECT_TRUE(fs::is_empty(folder.path()));

    // WritePageList deletes the file when given no lines, so an empty page list needs this
    // separate call.
    CreateEmptyPageList(folder.path());
    ASSERT_TRUE(fs::exists(folder / "Context.dat"));
    EXPECT_EQ(fs::file_size(folder / "Context.dat"), 0u);
}

TEST(CaseFiles, EditedFoldersAreASet) {
    test::TempDir c;
    EXPECT_TRUE(AddEditedDocDir(c.path(), "DOC00001"));
    EXPECT_TRUE(AddEditedDocDir(c.path(), "S_Attach"));
    // An item already listed is not added again, and false reports that nothing changed.
    EXPECT_FALSE(AddEditedDocDir(c.path(), "DOC00001"));
    EXPECT_TRUE(AddEditedDocDir(c.path(), "doc00001"));  // items compare exactly
    EXPECT_EQ(test::readBytes(c / "EditedDocDir.dat"), "DOC00001\r\nS_Attach\r\ndoc00001\r\n");
    EXPECT_FALSE(RemoveEditedDocDir(c.path(), "DOC00009"));
    EXPECT_TRUE(RemoveEditedDocDir(c.path(), "DOC00001"));
    EXPECT_TRUE(RemoveEditedDocDir(c.path(), "doc00001"));
    EXPECT_EQ(ReadEditedDocDirs(c.path()), Lines{"S_Attach"});
    EXPECT_TRUE(RemoveEditedDocDir(c.path(), "S_Attach"));
    EXPECT_FALSE(fs::exists(c / "EditedDocDir.dat"));
}

TEST(CaseFiles, CreditAnswerIsOneLine) {
    test::TempDir c;
    // A missing file gives nullopt, while a file with a blank line or with no bytes at all gives
    // "". Callers can thus tell "no answer file" from "empty answer".
    EXPECT_EQ(ReadCaseIndex(c.path()), std::nullopt);
    WriteCaseIndex(c.path(), "Y");
    EXPECT_EQ(test::readBytes(c / "CaseIndex.dat"), "Y\r\n");
    EXPECT_EQ(ReadCaseIndex(c.path()), "Y");
    WriteCaseIndex(c.path(), "");
    EXPECT_EQ(test::readBytes(c / "CaseIndex.dat"), "\r\n");
    EXPECT_EQ(ReadCaseIndex(c.path()), "");
    test::writeBytes(c / "CaseIndex.dat", "");
    EXPECT_EQ(ReadCaseIndex(c.path()), "");
}

TEST(CaseFiles, BuildDocListsDerivesTheDocumentsOfAFlatPageList) {
    test::TempDir d;
    // Stands in for the form table: the document number is the first eight characters of the form
    // ID, except for one form whose number cannot be cut out that way ("SPECIAL0" would be wrong).
    auto docNoOfForm = [](std::string_view formId) {
        return formId == "SPECIAL0010101A" ? std::string("DOCS0001") : std::string(formId.substr(0, 8));
    };
    // Without a page list there is nothing to derive from: the result is false and no file is
    // created.
    EXPECT_FALSE(BuildDocLists(d.path(), docNoOfForm));
    EXPECT_TRUE(fs::is_empty(d.path()));

    WritePageList(d.path(), {"001_DOCB0001010101A.tif", "002_DOCA0001010101A.tif", "003_DOCB0001020101A.tif",
                             "004_SPECIAL0010101A.jpg", "005_DOCA0001020101A.tif"});
    ASSERT_TRUE(BuildDocLists(d.path(), docNoOfForm));
    // DocDir.dat has one line per page, in page order and with repeats, while CaseDocNo.dat names
    // each document once, where it first appears. Five pages thus give five lines here and three
    // documents below, each with one copy.
    EXPECT_EQ(test::readBytes(d / "DocDir.dat"),
              "DOCB0001\r\nDOCA0001\r\nDOCB0001\r\nDOCS0001\r\nDOCA0001\r\n");
    EXPECT_EQ(test::readBytes(d / "CaseDocNo.dat"), "DOCB0001\r\nDOCA0001\r\nDOCS0001\r\n");
    EXPECT_EQ(test::readBytes(d / "CaseDocNo_Copies.dat"), "1\r\n1\r\n1\r\n");
    EXPECT_EQ(ReadDocDirList(d.path()).size(), 5u);
}

TEST(CaseFiles, NameOutsideTheCodePageIsAClearErrorAndKeepsTheOldFile) {
    test::TempDir work;
    WriteCaseList(work.path(), {"A1"});
    // "A1" could be encoded, but the second name cannot. The error has to come before the old file
    // is touched, or the list would be lost or cut short.
    EXPECT_THROW(WriteCaseList(work.path(), {"A1", "们"}), EncodingError);  // simplified form, not in CP950
    EXPECT_EQ(ReadCaseList(work.path()), Lines{"A1"});
}

}  // namespace
}  // namespace qs
