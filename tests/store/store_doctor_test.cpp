// The store doctor on a store with one fault of each kind a crash or a hand
// edit leaves: what it reports, what the repair makes of it, and that no
// page file is ever deleted.
#include "store/store_doctor.h"

#include <gtest/gtest.h>

#include <map>

#include "store/case_removal.h"
#include "store/store_removal.h"
#include "store/upload_marker.h"
#include "store_fixture.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::PageBytes;
using test::writeBytes;

class StoreDoctorTest : public test::StoreTest {
  protected:
    std::map<StoreIssue, int> counts(const StoreDoctorReport& r) {
        std::map<StoreIssue, int> m;
        for (const StoreFinding& f : r.findings) ++m[f.issue];
        return m;
    }
};

TEST_F(StoreDoctorTest, AHealthyStoreHasNoFindings) {
    AddCase("C1", {{"APPL0001", 2, {"001_APPL00010100001.tif", "002_APPL00010200001.tif"}}});
    AddFolder("C1", "S_Attach", {"001.tif"});
    fs::create_directories(CaseDir("C1") / "upload");
    writeBytes(CaseDir("C1") / "upload" / "001_APPL00010100001.tif", "x");  // packages are not pages
    EXPECT_TRUE(ExamineStore(work).Clean());
    EXPECT_TRUE(RepairStore(work).Clean());
}

TEST_F(StoreDoctorTest, EveryKindOfFaultIsReportedAndRepairedWithoutDeletingAPage) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif", "002_APPL00010200001.tif"}},
                   {"IDCP0001(1)", 1, {"001_IDCP00010100001.tif"}}});
    AddFolder("C1", "S_Attach", {"001.tif", "002.tif"});
    AddCase("C2", {});
    const fs::path appl = CaseDir("C1") / "APPL0001";
    const fs::path attach = CaseDir("C1") / "S_Attach";
    // A crash after a page was written and before its line; a listed page
    // whose file is gone; a line twice.
    writeBytes(attach / "003.tif", PageBytes("unlisted"));
    fs::remove(attach / "002.tif");
    WritePageList(appl, {"001_APPL00010100001.tif", "002_APPL00010200001.tif", "001_APPL00010100001.tif"});
    // A page still under its "@" name, a temporary file of an atomic write.
    fs::rename(CaseDir("C1") / "IDCP0001(1)" / "001_IDCP00010100001.tif",
               CaseDir("C1") / "IDCP0001(1)" / "@001_IDCP00010100001.tif");
    writeBytes(appl / ".Context.dat~qs1-1.tmp", "half");
    // A document folder with pages that CaseDocNo.dat lost, a line without
    // a folder, and a copies file one line short.
    AddFolder("C1", "IDCP0001(2)", {"001_IDCP00010100001.tif"});
    WriteCaseDocList(CaseDir("C1"), {{"APPL0001", 1}, {"IDCP0001(1)", 1}, {"GONE0001", 3}});
    writeBytes(CaseDir("C1") / "CaseDocNo_Copies.dat", "1\r\n1\r\n");
    // A case folder CaseList.dat lost, a line without a folder, a removal a
    // crash cut short.
    fs::create_directories(work / "C3" / "S_Attach");
    writeBytes(work / "C3" / "S_Attach" / "001.tif", PageBytes("c3"));
    WriteCaseList(work, {"C1", "C2", "NOFOLDER", "C1"});
    fs::create_directories(work / (std::string(kRemovalPrefix) + "C9~1-0") / "APPL0001");
    writeBytes(work / (std::string(kRemovalPrefix) + "C9~1-0") / "APPL0001" / "Context.dat", "001.tif\r\n");

    const StoreDoctorReport found = ExamineStore(work);
    const std::map<StoreIssue, int> expected{
        {StoreIssue::ListedPageMissing, 1},    {StoreIssue::PageListedTwice, 1},
        {StoreIssue::UnlistedPage, 2},  // S_Attach/003.tif, C3/S_Attach/001.tif
        {StoreIssue::ReorderName, 1},          {StoreIssue::TempFile, 1},
        {StoreIssue::CaseFolderUnlisted, 1},   {StoreIssue::CaseLineWithoutFolder, 1},
        {StoreIssue::CaseListedTwice, 1},      {StoreIssue::DocFolderUnlisted, 1},
        {StoreIssue::DocLineWithoutFolder, 1}, {StoreIssue::CopiesLines, 1},
        {StoreIssue::RemovalLeftover, 1},
    };
    EXPECT_EQ(counts(found), expected);
    EXPECT_EQ(found.Damage(), 4);
    for (const StoreFinding& f : found.findings) EXPECT_FALSE(f.repaired) << f.Line();
    // The ListedPageMissing line names the file.
    bool named = false;
    for (const StoreFinding& f : found.findings)
        if (f.issue == StoreIssue::ListedPageMissing)
            named = f.Line() == "listed page missing: " + (attach / "002.tif").string();
    EXPECT_TRUE(named);
    // Examining changes nothing.
    EXPECT_TRUE(fs::exists(appl / ".Context.dat~qs1-1.tmp"));
    EXPECT_EQ(ReadCaseList(work), (Lines{"C1", "C2", "NOFOLDER", "C1"}));

    const StoreDoctorReport repaired = RepairStore(work);
    EXPECT_EQ(counts(repaired), expected);
    for (const StoreFinding& f : repaired.findings) EXPECT_TRUE(f.repaired) << f.Line();

    EXPECT_EQ(ReadPageList(attach), (Lines{"001.tif", "003.tif"}));
    EXPECT_EQ(ReadPageList(appl), (Lines{"001_APPL00010100001.tif", "002_APPL00010200001.tif"}));
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "IDCP0001(1)"), (Lines{"001_IDCP00010100001.tif"}));
    EXPECT_EQ(ReadCaseDocList(CaseDir("C1")),
              (std::vector<CaseDocEntry>{{"APPL0001", 1}, {"IDCP0001(1)", 1}, {"IDCP0001(2)", 1}}));
    EXPECT_EQ(ReadCaseList(work), (Lines{"C1", "C2", "C3"}));
    EXPECT_EQ(ReadPageList(work / "C3" / "S_Attach"), (Lines{"001.tif"}));
    EXPECT_FALSE(fs::exists(work / (std::string(kRemovalPrefix) + "C9~1-0")));
    for (const fs::path& folder :
         {appl, attach, CaseDir("C1") / "IDCP0001(1)", CaseDir("C1") / "IDCP0001(2)"})
        EXPECT_TRUE(test::ListMatchesFolder(folder)) << folder;
    EXPECT_TRUE(ExamineStore(work).Clean());
}

TEST_F(StoreDoctorTest, AnInterruptedRenamingIsReportedThenFinishedByTheRepair) {
    AddCase("C1", {{"APPL0001", 1, {"003_APPL00010100001.tif", "007_APPL00010200001.tif"}}});
    const fs::path appl = CaseDir("C1") / "APPL0001";
    // The crash came after the first page reached its temporary name (phase 1).
    int renames = 0;
    auto crashing = [&](const fs::path& from, const fs::path& to) {
        if (renames++ == 1) throw std::runtime_error("crash");
        return RenameNoReplace(from, to);
    };
    EXPECT_ANY_THROW(RenameListedPages(appl, ReadPageList(appl),
                                       {{"003_APPL00010100001.tif", "001_APPL00010100001.tif"},
                                        {"007_APPL00010200001.tif", "002_APPL00010200001.tif"}},
                                       crashing));
    const StoreDoctorReport found = ExamineStore(work);
    ASSERT_EQ(found.findings.size(), 1u);
    EXPECT_EQ(found.findings[0].issue, StoreIssue::RenameJournal);
    EXPECT_EQ(found.Damage(), 0);

    const StoreDoctorReport repaired = RepairStore(work);
    ASSERT_EQ(repaired.findings.size(), 1u);
    EXPECT_TRUE(repaired.findings[0].repaired);
    EXPECT_EQ(ReadPageList(appl), (Lines{"003_APPL00010100001.tif", "007_APPL00010200001.tif"}));
    EXPECT_TRUE(test::ListMatchesFolder(appl));
    EXPECT_TRUE(ExamineStore(work).Clean());
}

TEST_F(StoreDoctorTest, ADeliveredCaseWhoseRemovalWasCutShortIsALeftoverNotDamage) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    AddCase("C7", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    // Killed after the rename, before the list line went.
    fs::rename(CaseDir("C7"), work / (std::string(kRemovedCasePrefix) + "C7"));
    const StoreDoctorReport found = ExamineStore(work);
    ASSERT_EQ(found.findings.size(), 1u) << found.findings[0].Line();
    EXPECT_EQ(found.findings[0].issue, StoreIssue::DeliveredLeftover);
    EXPECT_EQ(found.Damage(), 0);
    const StoreDoctorReport repaired = RepairStore(work);
    ASSERT_EQ(repaired.findings.size(), 1u);
    EXPECT_TRUE(repaired.findings[0].repaired) << repaired.findings[0].Line();
    EXPECT_EQ(ReadCaseList(work), Lines{"C1"});
    EXPECT_TRUE(ExamineStore(work).Clean());
}

TEST_F(StoreDoctorTest, ACaseFolderACrashLeftWithOnlyATemporaryFileIsRemovedNotListed) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    fs::create_directories(CaseDir("C2"));
    writeBytes(CaseDir("C2") / ".CaseDocNo_Copies.dat~qs1-2.tmp", "1\r\n");
    const StoreDoctorReport repaired = RepairStore(work);
    EXPECT_EQ(repaired.Count(StoreIssue::TempFile), 1);
    ASSERT_EQ(repaired.Count(StoreIssue::CaseFolderUnlisted), 1);
    EXPECT_FALSE(fs::exists(CaseDir("C2")));
    EXPECT_EQ(ReadCaseList(work), Lines{"C1"});
    EXPECT_TRUE(ExamineStore(work).Clean());
}

TEST_F(StoreDoctorTest, RemovingAFolderAsideLeavesNothingAndNeverTouchesTheListedCaseHalfWay) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    EXPECT_TRUE(RemoveFolderAside(CaseDir("C1")));
    EXPECT_FALSE(fs::exists(CaseDir("C1")));
    for (const auto& e : fs::directory_iterator(work))
        EXPECT_FALSE(IsRemovalLeftover(e.path().filename().string())) << e.path();
    EXPECT_TRUE(RemoveFolderAside(CaseDir("C1")));  // already gone
}

}  // namespace
// The record of an upload without its answer: what it holds, how a copy of
// the case elsewhere is matched against it, and that the doctor reports it
// and leaves it for the start-up (only the case service can settle it).
TEST_F(StoreDoctorTest, AnUploadWithoutItsAnswerIsReportedAndLeftForTheStartUp) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    const fs::path upload = CaseDir("C1") / "upload";
    fs::create_directories(upload);
    writeBytes(upload / "001_APPL00010100001.tif", PageBytes("p1"));
    writeBytes(upload / "002_APPL00010200001.tif", PageBytes("p2"));
    writeBytes(upload / "Context.dat", "001_APPL00010100001.tif\r\n002_APPL00010200001.tif\r\n");
    writeBytes(upload / "Img.zip", "archive bytes");
    WriteUploadMarker(CaseDir("C1"), upload, upload / "Img.zip");

    const std::optional<UploadMarker> m = ReadUploadMarker(CaseDir("C1"));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->sentAt.empty());
    EXPECT_EQ(m->archive.size, 13u);
    EXPECT_EQ(m->archive.sha256, FileSha256(upload / "Img.zip"));
    ASSERT_EQ(m->pages.size(), 2u);
    EXPECT_EQ(m->pages[1].name, "002_APPL00010200001.tif");

    // Another folder holding the same bytes under other names (as the
    // service renumbers them) holds the upload; one page short does not.
    const fs::path elsewhere = dir.path() / "service";
    fs::create_directories(elsewhere / "sub");
    writeBytes(elsewhere / "001.tif", PageBytes("p2"));
    writeBytes(elsewhere / "sub" / "007.tif", PageBytes("p1"));
    EXPECT_TRUE(FolderHoldsSentPages(*m, elsewhere));
    writeBytes(elsewhere / "sub" / "007.tif", PageBytes("p3"));
    EXPECT_FALSE(FolderHoldsSentPages(*m, elsewhere));
    EXPECT_FALSE(FolderHoldsSentPages(UploadMarker{}, elsewhere)) << "a record without pages proves nothing";

    const StoreDoctorReport found = ExamineStore(work);
    ASSERT_EQ(found.findings.size(), 1u);
    EXPECT_EQ(found.findings[0].issue, StoreIssue::UploadUnanswered);
    EXPECT_EQ(found.Damage(), 0);
    const StoreDoctorReport repaired = RepairStore(work);
    ASSERT_EQ(repaired.findings.size(), 1u);
    EXPECT_FALSE(repaired.findings[0].repaired);
    EXPECT_TRUE(HasUploadMarker(CaseDir("C1")));

    // A page the case was downloaded with (its bytes in Download/) is
    // already at the service: it is not recorded as brought by the upload.
    fs::create_directories(CaseDir("C1") / "Download");
    writeBytes(CaseDir("C1") / "Download" / "001.tif", PageBytes("p2"));
    WriteUploadMarker(CaseDir("C1"), upload, upload / "Img.zip");
    ASSERT_EQ(ReadUploadMarker(CaseDir("C1"))->pages.size(), 1u);
    EXPECT_EQ(ReadUploadMarker(CaseDir("C1"))->pages[0].name, "001_APPL00010100001.tif");

    // A damaged record still counts as one, without pages.
    writeBytes(CaseDir("C1") / kUploadMarkerFile, "page=12 nonsense\r\n");
    ASSERT_TRUE(ReadUploadMarker(CaseDir("C1")));
    EXPECT_TRUE(ReadUploadMarker(CaseDir("C1"))->pages.empty());
    EXPECT_TRUE(RemoveUploadMarker(CaseDir("C1")));
    EXPECT_TRUE(ExamineStore(work).Clean());
}

}  // namespace qs
