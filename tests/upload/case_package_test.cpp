// Packaging a case: the upload folder, the archive and its lists, the
// summary texts, existing images, and the way back from a downloaded archive.
#include "upload/case_package.h"

#include <gtest/gtest.h>

#include <map>

#include "service/zip_archive.h"
#include "store/att_context.h"
#include "store/case_files.h"
#include "store/custom_docs.h"
#include "store/page_name.h"
#include "store/store_fixture.h"
#include "store/use_case.h"
#include "support/atomic_file.h"
#include "support/ini_file.h"
#include "support/list_file.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;

// A failed read is recorded with its path but doesn't stop the test: the function still returns,
// and the caller's comparison runs on whatever was read.
std::string FileBytes(const fs::path& f) {
    std::string b;
    EXPECT_TRUE(readFileBytes(f, b)) << f;
    return b;
}

// The page counts and folder order of the shared case are fixed by MakeCase, and the expected
// lists below rest on them: 2 + 3 + 1 + 1 pages make the numbers 001 to 007. A change there moves
// the numbers in several tests at once.
class PackageTest : public StoreTest {
  protected:
    // Case C1: IDCP0001 in two copy folders (2 and 3 pages), a custom
    // document, a page without a form in the attachment folder.
    void MakeCase() {
        // Page numbers restart in each folder, so 001_IDCP00010100001.tif occurs in both copies.
        // The two would collide in one flat folder unless they were renumbered. The .jpg page
        // shares its form ID with page 2, so the extension has to be carried over page by page.
        AddCase("C1", {{"IDCP0001", 1, {"001_IDCP00010100001.tif", "002_IDCP00010200001.tif"}},
                       {"IDCP0001(2)",
                        2,
                        {"001_IDCP00010100001.tif", "002_IDCP00010200001.tif", "003_IDCP00010200001.jpg"}},
                       {"ZZZZZ001", 1, {"001_ZZZZZ001010101A.jpg"}}});
        AddFolder("C1", "S_Attach", {"001.tif"});
        const fs::path c = CaseDir("C1");
        // Each write goes through its own IniFile object, so the second must keep the key the
        // first one stored. The name set here is the one expected later in the summary texts and
        // in FormCode_Name.dat.
        IniFile(c / kCustomDocFile).writeString("ZZZZZ001", "Name", "自訂文件");
        IniFile(c / kCustomDocFile).writeString("ZZZZZ001", "FormID", "ZZZZZ001010101A");
    }
};

TEST_F(PackageTest, UploadFolderRenumbersEveryPageOverTheCase) {
    MakeCase();
    // Written before the build, because the upload folder gets its copy of UseCase.ini at that
    // moment.
    writeList(CaseDir("C1") / "UseCase.ini", {"[IDCP0001]", "FROM_CASEID=OLD1"});
    const fs::path up = BuildUploadDir(Ops(), "C1");

    // The number runs on across folders while form ID and extension stay: pages 001 to 003 of the
    // second copy become 003 to 005, the custom page 006, and the attachment page, which has no
    // form ID, just 007.tif.
    EXPECT_EQ(ReadPageList(up), (Lines{"001_IDCP00010100001.tif", "002_IDCP00010200001.tif",
                                       "003_IDCP00010100001.tif", "004_IDCP00010200001.tif",
                                       "005_IDCP00010200001.jpg", "006_ZZZZZ001010101A.jpg", "007.tif"}));
    // DocDir.dat runs parallel to the page list: line n names the folder of page n, copy suffix
    // included. Context_DocNo.dat has the same length but drops the suffix, so pages 3 to 5 read
    // IDCP0001 there.
    EXPECT_EQ(readList(up / "DocDir.dat"), (Lines{"IDCP0001", "IDCP0001", "IDCP0001(2)", "IDCP0001(2)",
                                                  "IDCP0001(2)", "ZZZZZ001", "S_Attach"}));
    EXPECT_EQ(readList(up / "Context_DocNo.dat"),
              (Lines{"IDCP0001", "IDCP0001", "IDCP0001", "IDCP0001", "IDCP0001", "ZZZZZ001", "S_Attach"}));
    // Byte for byte: page 5 is the third page of the second copy.
    EXPECT_EQ(FileBytes(up / "005_IDCP00010200001.jpg"),
              FileBytes(CaseDir("C1") / "IDCP0001(2)" / "003_IDCP00010200001.jpg"));
    EXPECT_EQ(FileBytes(up / "007.tif"), FileBytes(CaseDir("C1") / "S_Attach" / "001.tif"));
    for (const char* f : {"CaseDocNo.dat", "CaseDocNo_Copies.dat", "CustomDocNo.ini", "UseCase.ini"})
        EXPECT_TRUE(fs::exists(up / f)) << f;
    EXPECT_FALSE(fs::exists(up / "CaseIndex.dat"));  // the case has none
}

TEST_F(PackageTest, UploadFolderIsRebuiltAndLeavesOutMissingPages) {
    MakeCase();
    const fs::path first = BuildUploadDir(Ops(), "C1");
    writeBytes(first / "stale.tif", "old");
    // Just the file goes; the folder's page list is not touched here. The build therefore has to
    // look for the file itself, skip it, and close the gap, so the former page 002 becomes 001.
    fs::remove(CaseDir("C1") / "IDCP0001" / "001_IDCP00010100001.tif");
    const fs::path up = BuildUploadDir(Ops(), "C1");
    EXPECT_FALSE(fs::exists(up / "stale.tif"));
    const Lines pages = ReadPageList(up);
    // Fatal on purpose, since front() below must not run on an empty list.
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages.front(), "001_IDCP00010200001.tif");
    for (const std::string& p : pages) EXPECT_TRUE(fs::exists(up / p)) << p;
    // The folder list has to shrink along with the page list; one line too many would assign the
    // later pages to the wrong folders.
    EXPECT_EQ(readList(up / "DocDir.dat").size(), 6u);
}

TEST_F(PackageTest, CaseWithoutDocumentListGetsAnEmptyOneAndEmptySummaries) {
    fs::create_directories(CaseDir("C2"));
    AddFolder("C2", "S_Attach", {"007.tif"});
    const fs::path up = BuildUploadDir(Ops(), "C2");
    EXPECT_EQ(ReadPageList(up), Lines{"001.tif"});  // the suffix of a page without a form
    // The empty list is created in the case folder itself as well as in the upload folder.
    EXPECT_TRUE(fs::exists(CaseDir("C2") / "CaseDocNo.dat"));
    EXPECT_TRUE(fs::exists(up / "CaseDocNo.dat"));
    const CaseArchive a = BuildCaseArchive(Ops(), up, "C2");
    EXPECT_EQ(a.docData, "");
    EXPECT_EQ(a.customDocData, "");
    EXPECT_EQ(a.reusedDocData, "");
    // The case holds nothing but one page in S_Attach, and that is enough for "Y"; no attachment
    // list was written.
    EXPECT_EQ(a.attachFlag, "Y");
    EXPECT_EQ(a.allForms, "");  // one page without a form
}

TEST_F(PackageTest, SummaryTextsCountCopiesPagesAndChanges) {
    MakeCase();
    // These parameters hold the documents already known, standard ones by number and custom ones
    // by name. Both documents of the case are found in them, which is why the change flags start
    // as "N".
    params.FC_DocNoList = "IDCP0001\tAPPL0001";
    params.FC_DocNameList = "自訂文件";
    // Sections are named after folders, so just the second copy folder of IDCP0001 counts as
    // reused, not the first.
    writeList(CaseDir("C1") / "UseCase.ini",
              {"[IDCP0001(2)]", "FROM_CASEID=OLD1", "[ZZZZZ001]", "FROM_CASEID=OLD2"});
    writeList(CaseDir("C1") / "CaseIndex.dat", {"Y"});
    const fs::path up = BuildUploadDir(Ops(), "C1");
    CaseArchive a = BuildCaseArchive(Ops(), up, "C1");
    // The fields are document, copies, pages and change flag, added up over the copy folders: 1 +
    // 2 = 3 copies and 2 + 3 = 5 pages.
    EXPECT_EQ(a.docData, "IDCP0001\t3\t5\tN");
    EXPECT_EQ(a.customDocData, "自訂文件\t1\t1\tN");
    // Two copies, not three: the folder IDCP0001(2) stands for 2 and is the one with a source
    // case.
    EXPECT_EQ(a.reusedDocData, "IDCP0001\t2\tOLD1");
    EXPECT_EQ(a.reusedCustomDocData, "自訂文件\t1\tOLD2");
    EXPECT_EQ(a.attachFlag, "Y");
    EXPECT_EQ(a.creditAnswer, "Y");

    // An edited copy folder marks its document changed; an unknown DocNo is new.
    AddEditedDocDir(CaseDir("C1"), "IDCP0001(2)");
    params.FC_DocNameList = "";
    // The upload folder is not rebuilt here. The flags must follow the case folder and the
    // parameters as they are when the archive is built.
    a = BuildCaseArchive(Ops(), up, "C1");
    EXPECT_EQ(a.docData, "IDCP0001\t3\t5\tY");
    EXPECT_EQ(a.customDocData, "自訂文件\t1\t1\tY");
}

TEST_F(PackageTest, ArchiveListsAndEntryOrder) {
    // Forms of document type 2 come after those of type 1 in scanlist.dat.
    tables.FORM_INF_List = RefTable::FromLines({
        tables.FORM_INF_List.Header(),
        "W!@!IDCP00010200001!@!IDCP0001!@!00001!@!IDCP!@!身分證反面!@!NSCAN!@!0!@!1!@!29.7!@!21.0!@!Y!@!2",
        "W!@!IDCP00010100001!@!IDCP0001!@!00001!@!IDCP!@!身分證正面!@!NSCAN!@!0!@!1!@!29.7!@!21.0!@!Y!@!1",
    });
    // The index is derived from the form table, so it is rebuilt after the table is replaced and
    // before the case is packed.
    tables.BuildFormIndex();
    MakeCase();
    writeBytes(CaseDir("C1") / "a.pdf", "%PDF-1.4 attachment");
    WriteAttachList(CaseDir("C1"), {"a.pdf"});
    const fs::path up = BuildUploadDir(Ops(), "C1");
    // Both files go in after the build, which would otherwise clear them away. Neither is in the
    // page list, yet both must be packed, the "@" file directly behind the page whose name it
    // carries.
    writeBytes(up / "@002_IDCP00010200001.tif", "companion");
    writeList(up / "AnchorError.dat", {"x"});
    // Each form ID passed here takes one occurrence out of addedForms. IDCP00010200001 occurs
    // three times in the case and is expected twice; XXXX matches nothing and has no effect.
    const CaseArchive a = BuildCaseArchive(Ops(), up, "C1", {"IDCP00010200001", "XXXX"});

    // Pages are sorted by document type, keep their order within a type, and are then numbered
    // afresh: page 003_IDCP00010100001.tif moves up and is listed as 002. A name in this list
    // therefore need not be the name of an archive entry. Pages whose form is not in the table
    // stay at the end.
    EXPECT_EQ(
        readList(up / "scanlist.dat"),
        (Lines{"001_IDCP00010100001.tif", "002_IDCP00010100001.tif", "003_IDCP00010200001.tif",
               "004_IDCP00010200001.tif", "005_IDCP00010200001.jpg", "006_ZZZZZ001010101A.jpg", "007.tif"}));
    // Follows the sorted order, as addedForms does, while allForms keeps the page order. The last
    // page has no form ID and adds nothing to any of them.
    EXPECT_EQ(a.scanOrder,
              "IDCP00010100001,IDCP00010100001,IDCP00010200001,IDCP00010200001,"
              "IDCP00010200001,ZZZZZ001010101A,");
    EXPECT_EQ(a.allForms,
              "IDCP00010100001@#,IDCP00010200001@#,IDCP00010100001@#,IDCP00010200001@#,"
              "IDCP00010200001@#,ZZZZZ001010101A@#,");
    EXPECT_EQ(a.addedForms,
              "IDCP00010100001@#,IDCP00010100001@#,IDCP00010200001@#,"
              "IDCP00010200001@#,ZZZZZ001010101A@#,");
    // UTF-8, CR LF after every line.
    EXPECT_EQ(FileBytes(up / "FormCode_Name.dat"),
              "IDCP00010100001_身分證正面\r\nIDCP00010200001_身分證反面\r\nIDCP00010100001_身分證正面\r\n"
              "IDCP00010200001_身分證反面\r\nIDCP00010200001_身分證反面\r\nZZZZZ001010101A_自訂文件\r\n"
              "_未歸類\r\n");
    // IDCP0001 is divided into copies; the others are marked with "*".
    EXPECT_EQ(FileBytes(up / "DocNo_Name.dat"),
              "IDCP0001_身分證影本\r\n*ZZZZZ001_自訂文件\r\n*S_Attach_未歸類\r\n");

    // The attachment stands before its list AttContext.dat. UseCase.ini and CaseIndex.dat are
    // absent because this case has neither.
    const Lines expected{"001_IDCP00010100001.tif",
                         "002_IDCP00010200001.tif",
                         "@002_IDCP00010200001.tif",
                         "003_IDCP00010100001.tif",
                         "004_IDCP00010200001.tif",
                         "005_IDCP00010200001.jpg",
                         "006_ZZZZZ001010101A.jpg",
                         "007.tif",
                         "Context.dat",
                         "a.pdf",
                         "AttContext.dat",
                         "Context_DocNo.dat",
                         "scanlist.dat",
                         "FormCode_Name.dat",
                         "DocNo_Name.dat",
                         "AnchorError.dat",
                         "CaseDocNo.dat",
                         "CaseDocNo_Copies.dat",
                         "CustomDocNo.ini",
                         "DocDir.dat"};
    EXPECT_EQ(a.entries, expected);
    Lines stored;
    // Reads the names back from the finished zip, so the reported entries are checked against what
    // was stored, order included.
    for (const ZipEntryInfo& e : ListZip(a.archive)) stored.push_back(e.name);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(a.mainFormId, "IDCP00010100001");  // the first page's form lists NSCAN
}

TEST_F(PackageTest, FirstImgTravelsInExternalSupplements) {
    params.FMode = "ESCAN";
    params.FIsExternal = "Y";
    MakeCase();
    fs::create_directories(CaseDir("C1") / "Download");
    // The archive named after the case is the fallback: it is packed under the name FirstImg.zip
    // as long as the download folder has no file of that name.
    writeBytes(CaseDir("C1") / "Download" / "C1.zip", "the downloaded archive");
    const fs::path up = BuildUploadDir(Ops(), "C1");
    CaseArchive a = BuildCaseArchive(Ops(), up, "C1");
    EXPECT_EQ(a.entries.back(), "FirstImg.zip");
    EXPECT_EQ(FileBytes(up / "FirstImg.zip"), "the downloaded archive");
    writeBytes(CaseDir("C1") / "Download" / "FirstImg.zip", "first images");
    // The upload folder still holds the copy from the previous call, which must be overwritten.
    a = BuildCaseArchive(Ops(), up, "C1");
    EXPECT_EQ(FileBytes(up / "FirstImg.zip"), "first images");

    params.FIsExternal = "N";
    // Removes the copy left by the calls above, so that a leftover file cannot influence the entry
    // list.
    fs::remove(up / "FirstImg.zip");
    a = BuildCaseArchive(Ops(), up, "C1");
    EXPECT_NE(a.entries.back(), "FirstImg.zip");
}

TEST_F(PackageTest, MainFormSkipsDividersAndFormsOfOtherModes) {
    // Header() is read from the old table before the assignment replaces it, so the new rows keep
    // the same columns.
    tables.FORM_INF_List = RefTable::FromLines({
        tables.FORM_INF_List.Header(),
        "W!@!DVDR00010100001!@!DVDR0001!@!00001!@!D!@!分隔頁!@!NSCAN!@!0!@!1!@!29.7!@!21.0!@!N!@!2",
        "W!@!APPL00010100001!@!APPL0001!@!00001!@!A!@!申請書!@!RSCAN,ESCAN!@!0!@!1!@!29.7!@!21.0!@!N!@!1",
        "W!@!APPL00010100002!@!APPL0001!@!00002!@!A!@!新版!@!NSCAN,RSCAN!@!0!@!1!@!29.7!@!21.0!@!N!@!1",
    });
    tables.WORK_INF_List =
        RefTable::FromLines({"WORK_NO,PARA_NO,PARA_CONTENT", "W!@!DIVPAGEFORMID!@!DVDR00010100001"});
    // The divider's form ID is a work parameter, so the parameters are rebuilt from the new table
    // before the search.
    tables.BuildWorkParams();
    const Lines pages{"001_DVDR00010100001.tif", "002.tif", "003_APPL00010100001.tif",
                      "004_APPL00010100002.tif"};
    struct Case {
        const char* mode;
        const char* main;
    } cases[] = {{"NSCAN", "APPL00010100002"}, {"ESCAN", "APPL00010100001"}, {"SSCAN", ""}};
    // In NSCAN page 1 fits the mode but is the divider, page 2 has no form, and page 3 lists other
    // modes, so page 4 is chosen. ESCAN stops at page 3. No form lists SSCAN, which gives an empty
    // ID.
    for (const Case& c : cases) {
        params.FMode = c.mode;
        ResetOps();
        EXPECT_EQ(FindMainFormId(Ops(), pages), c.main) << c.mode;
    }
}

TEST_F(PackageTest, InWarehouseListKeepsWarehouseAndCustomFolders) {
    // WHDC0001(2) has to be matched by its number without the copy suffix. ZZZZZ001 is kept as a
    // custom document, and APPL0001 is neither.
    AddCase("C1", {{"WHDC0001", 1, {}}, {"APPL0001", 1, {}}, {"ZZZZZ001", 1, {}}, {"WHDC0001(2)", 1, {}}});
    WriteInWhList(Ops(), "C1");
    EXPECT_EQ(readList(CaseDir("C1") / "In_Wh.dat"), (Lines{"WHDC0001", "ZZZZZ001", "WHDC0001(2)"}));

    tables.IN_WH_DocNoList.clear();  // no warehouse documents at all: nothing is kept
    // Even the custom folder drops out now, and the lines from the first call must be replaced by
    // an empty file.
    WriteInWhList(Ops(), "C1");
    EXPECT_TRUE(fs::exists(CaseDir("C1") / "In_Wh.dat"));
    EXPECT_EQ(readList(CaseDir("C1") / "In_Wh.dat"), Lines{});
}

// Packing a case and unpacking its archive into an empty case folder gives
// the same documents, copies and page bytes.
TEST_F(PackageTest, RoundTripThroughTheArchive) {
    MakeCase();
    // The name contains a literal "%20". Decoding it anywhere on the way would turn it into a
    // space and lose the match between file and attachment list.
    writeBytes(CaseDir("C1") / "a%20b.pdf", "%PDF-1.4 attachment");
    WriteAttachList(CaseDir("C1"), {"a%20b.pdf"});
    const fs::path up = BuildUploadDir(Ops(), "C1");
    const CaseArchive a = BuildCaseArchive(Ops(), up, "C1");

    const fs::path target = CaseDir("R1");
    // The archive is unpacked into a subfolder first; the second step then distributes its flat,
    // renumbered pages over the document folders.
    ExtractZip(a.archive, target / "Download");
    UnpackDownloadedCase(Ops(), target / "Download", target);

    EXPECT_EQ(ReadCaseDocList(target), ReadCaseDocList(CaseDir("C1")));
    for (const char* folder : {"IDCP0001", "IDCP0001(2)", "ZZZZZ001", "S_Attach"}) {
        const Lines before = ReadPageList(CaseDir("C1") / folder);
        const Lines after = ReadPageList(target / folder);
        // The numbers must start again in each folder: entry 003 of the archive returns as page
        // 001 of IDCP0001(2).
        EXPECT_EQ(after, before) << folder;
        for (const std::string& p : before)
            EXPECT_EQ(FileBytes(target / folder / p), FileBytes(CaseDir("C1") / folder / p))
                << folder << "/" << p;
    }
    EXPECT_EQ(CustomDocName(target, "ZZZZZ001"), "自訂文件");
    EXPECT_EQ(ReadAttachList(target), Lines{"a%20b.pdf"});
    EXPECT_EQ(FileBytes(target / "a%20b.pdf"), "%PDF-1.4 attachment");
}

TEST_F(PackageTest, UnpackDerivesListsAndKeepsPagesOfUnlistedFolders) {
    // A download with only its page list: folders come from the FormIDs.
    const fs::path down = CaseDir("R2") / "Download";
    fs::create_directories(down);
    const Lines pages{"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003_IDCP00010100001.tif"};
    for (const std::string& p : pages) writeBytes(down / p, PageBytes(p));
    WritePageList(down, pages);
    UnpackDownloadedCase(Ops(), down, CaseDir("R2"));
    // The folder is the document number at the front of the form ID, so APPL00010100001 goes to
    // APPL0001. Without a copies list each document counts as one copy.
    EXPECT_EQ(ReadCaseDocList(CaseDir("R2")), (std::vector<CaseDocEntry>{{"APPL0001", 1}, {"IDCP0001", 1}}));
    EXPECT_EQ(ReadPageList(CaseDir("R2") / "APPL0001"),
              (Lines{"001_APPL00010100001.tif", "002_APPL00010200001.tif"}));
    EXPECT_EQ(FileBytes(CaseDir("R2") / "IDCP0001" / "001_IDCP00010100001.tif"), PageBytes(pages[2]));

    // DocDir.dat names a folder CaseDocNo.dat lacks, and repeats an entry.
    const fs::path down3 = CaseDir("R3") / "Download";
    fs::create_directories(down3);
    for (const std::string& p : pages) writeBytes(down3 / p, PageBytes(p));
    WritePageList(down3, pages);
    writeList(down3 / "DocDir.dat", {"APPL0001", "APPL0001", "IDCP0001(1)"});
    // The repeated entry must collapse into one APPL0001 with 2 copies, and the unlisted
    // IDCP0001(1) is appended with 1, so that its page is not lost.
    writeList(down3 / "CaseDocNo.dat", {"APPL0001", "APPL0001"});
    writeList(down3 / "CaseDocNo_Copies.dat", {"2", "2"});
    UnpackDownloadedCase(Ops(), down3, CaseDir("R3"));
    EXPECT_EQ(ReadCaseDocList(CaseDir("R3")),
              (std::vector<CaseDocEntry>{{"APPL0001", 2}, {"IDCP0001(1)", 1}}));
    EXPECT_EQ(ReadPageList(CaseDir("R3") / "IDCP0001(1)"), Lines{"001_IDCP00010100001.tif"});
}

TEST_F(PackageTest, UnpackRefusesHostileNamesAndLoadsExistingImagesInSupplements) {
    params.FMode = "ESCAN";
    const fs::path down = CaseDir("R4") / "Download";
    fs::create_directories(down);
    writeBytes(down / "001_APPL00010100001.tif", PageBytes("server page"));
    // The second name points one level up, which from the download folder or a document folder is
    // R4 itself; that is where the check below looks.
    writeList(down / "Context.dat", {"001_APPL00010100001.tif", "../evil.tif"});
    writeList(down / "DocDir.dat", {"APPL0001", "APPL0001"});
    writeList(down / "CaseDocNo.dat", {"APPL0001", ".."});
    UnpackDownloadedCase(Ops(), down, CaseDir("R4"));
    EXPECT_EQ(readList(CaseDir("R4") / "CaseDocNo.dat"), Lines{"APPL0001"});
    EXPECT_FALSE(fs::exists(CaseDir("R4") / "evil.tif"));
    // Fatal, because the next line reads element 0. The one entry belongs to the accepted page;
    // the rejected name must not add another.
    ASSERT_EQ(Ops().ExistImgList().size(), 1u);
    EXPECT_EQ(Ops().ExistImgList()[0], PageDigest(down / "001_APPL00010100001.tif"));
    // The unpacked page has to be recognised by the digest recorded from the download folder,
    // although it now lies in a different folder.
    EXPECT_FALSE(FolderHasNoExistingImage(Ops(), CaseDir("R4") / "APPL0001"));

    // A page added beside it is new; a folder of new pages has no existing image.
    AddFolder("R4", "IDCP0001", {"001_IDCP00010100001.tif"});
    EXPECT_TRUE(FolderHasNoExistingImage(Ops(), CaseDir("R4") / "IDCP0001"));
}

}  // namespace
}  // namespace qs::test
