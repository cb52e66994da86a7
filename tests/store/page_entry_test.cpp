// A page entering the store: a failure or a kill at any step leaves at most
// an unlisted page file, never a line naming a missing one; names never
// overwrite a page; the case, its folder and its check result are kept in
// step; a moved page leaves its source only once its copy is listed.
#include "store/page_entry.h"

#include <gtest/gtest.h>

#include "check/check_state.h"
#include "store/store_doctor.h"
#include "store/store_fixture.h"
#include "support/atomic_file_testing.h"
#include "support/error.h"
#include "support/list_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using testing::AtomicWriteFault;

std::string Bytes(const fs::path& file) {
    std::string b;
    readFileBytes(file, b);
    return b;
}

class PageEntryTest : public test::StoreTest {
  protected:
    // A check result the review dealt with, as an entering page must find it.
    void DealtWithCheck(const std::string& caseId) {
        fs::create_directories(CaseDir(caseId) / "upload");
        writeList(CaseDir(caseId) / "upload" / kCheckErrFile, {"[1]"});
        MarkCheckDealtWith(CaseDir(caseId) / "upload");
        writeList(CaseDir(caseId) / kCheckMemoFile, {"memo"});
        ASSERT_EQ(ReadCaseCheckState(CaseDir(caseId)), CaseCheckState::DealtWith);
    }
    bool CheckResultGone(const std::string& caseId) {
        return ReadCaseCheckState(CaseDir(caseId)) == CaseCheckState::NotChecked &&
               !fs::exists(CaseDir(caseId) / kCheckMemoFile);
    }
    void TearDown() override { testing::setAtomicWriteFault(AtomicWriteFault::None); }
};

TEST_F(PageEntryTest, AFailureOrAKillAtAnyStepLeavesAtMostAnUnlistedPageWhichTheNextPageLists) {
    const std::string page = "001_APPL00010100001.tif";
    struct Row {
        const char* what;
        AtomicWriteFault fault;
        std::string file;  // the write that fails
        bool crash;        // a kill rather than a reported failure
        bool pageLeft;     // the page file is on disk afterwards, unlisted
    };
    const std::vector<Row> rows = {
        {"the page write fails", AtomicWriteFault::FailWrite, page, false, false},
        {"killed while the page is written", AtomicWriteFault::CrashBeforeRename, page, true, false},
        {"the list write fails", AtomicWriteFault::FailRename, kPageListFile, false, false},
        {"killed after the page, before its line", AtomicWriteFault::CrashBeforeRename, kPageListFile, true,
         true},
    };
    int n = 0;
    for (const Row& r : rows) {
        const std::string caseId = "C" + std::to_string(++n);
        AddCase(caseId, {});
        const fs::path dir = CaseDir(caseId) / "APPL0001";
        PageEntry entry(Ops());
        testing::setAtomicWriteFault(r.fault, r.file);
        bool failed = false, crashed = false;
        try {
            entry.Enter(caseId, "APPL0001", "APPL00010100001", ".tif", "first");
        } catch (const testing::SimulatedCrash&) {
            crashed = true;
        } catch (const Error&) {
            failed = true;
        }
        testing::setAtomicWriteFault(AtomicWriteFault::None);
        EXPECT_EQ(crashed, r.crash) << r.what;
        EXPECT_EQ(failed, !r.crash) << r.what;
        EXPECT_TRUE(ReadPageList(dir).empty()) << r.what;
        EXPECT_EQ(fs::exists(dir / page), r.pageLeft) << r.what;
        // The folder was registered before any page went in.
        EXPECT_EQ(ReadCaseDocList(CaseDir(caseId)), (std::vector<CaseDocEntry>{{"APPL0001", 1}})) << r.what;
        EXPECT_EQ(ExamineStore(work).Damage(), 0) << r.what;

        // The next page: an unlisted page in the way is listed, never overwritten.
        const PageSlot next = entry.Enter(caseId, "APPL0001", "APPL00010100001", ".tif", "second");
        if (r.pageLeft) {
            EXPECT_EQ(ReadPageList(dir), (Lines{page, "002_APPL00010100001.tif"})) << r.what;
            EXPECT_EQ(Bytes(dir / page), "first") << r.what;
        } else {
            EXPECT_EQ(ReadPageList(dir), Lines{page}) << r.what;
        }
        EXPECT_EQ(Bytes(next.Path()), "second") << r.what;
        EXPECT_TRUE(test::ListMatchesFolder(dir)) << r.what;
    }
}

TEST_F(PageEntryTest, EnteringRegistersCaseAndFolderOnceSkipsTakenNamesAndThrowsTheCheckResultAway) {
    PageEntry entry(Ops());
    EXPECT_TRUE(entry.RegisterCase("N1"));
    EXPECT_FALSE(entry.RegisterCase("N1"));
    EXPECT_EQ(ReadCaseList(work), Lines{"N1"});
    EXPECT_TRUE(ReadCaseIndex(CaseDir("N1")).has_value());

    DealtWithCheck("N1");
    entry.Enter("N1", "IDCP0001(1)", "IDCP00010100001", ".tif", "a");
    EXPECT_TRUE(CheckResultGone("N1"));
    entry.Enter("N1", "IDCP0001(1)", "IDCP00010200001", ".jpg", "b");
    // The attachment folder is never a document line.
    const PageSlot attach = entry.Enter("N1", "", "", ".tif", "c");
    EXPECT_EQ(attach.docFolder, "S_Attach");
    EXPECT_EQ(attach.name, "001.tif");
    EXPECT_EQ(ReadCaseDocList(CaseDir("N1")), (std::vector<CaseDocEntry>{{"IDCP0001(1)", 1}}));
    EXPECT_EQ(ReadPageList(CaseDir("N1") / "IDCP0001(1)"),
              (Lines{"001_IDCP00010100001.tif", "002_IDCP00010200001.jpg"}));

    // Numbers out of step (a page removed, the folder not yet renumbered):
    // the name a listed page holds is passed over.
    AddCase("C1", {{"APPL0001", 1, {"002_APPL00010100001.tif"}}});
    const std::string kept = Bytes(CaseDir("C1") / "APPL0001" / "002_APPL00010100001.tif");
    const PageSlot slot = entry.Enter("C1", "APPL0001", "APPL00010100001", ".tif", "new");
    EXPECT_EQ(slot.name, "003_APPL00010100001.tif");
    EXPECT_EQ(Bytes(CaseDir("C1") / "APPL0001" / "002_APPL00010100001.tif"), kept);
    EXPECT_TRUE(test::ListMatchesFolder(CaseDir("C1") / "APPL0001"));
}

TEST_F(PageEntryTest, AMovedPageLeavesItsSourceOnlyOnceItsCopyIsListed) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif", "002_APPL00010200001.tif"}}});
    AddCase("C2", {});
    const fs::path source = CaseDir("C1") / "APPL0001";
    const fs::path target = CaseDir("C2") / "IDCP0001(1)";
    const std::string first = Bytes(source / "001_APPL00010100001.tif");
    const std::string second = Bytes(source / "002_APPL00010200001.tif");
    DealtWithCheck("C1");
    DealtWithCheck("C2");
    PageEntry entry(Ops());

    // Killed after the copy is written, before its line: the page is still
    // listed where it was; the copy is an extra unlisted file.
    testing::setAtomicWriteFault(AtomicWriteFault::CrashBeforeRename, kPageListFile);
    EXPECT_THROW(entry.Move(source / "001_APPL00010100001.tif", "C1", "C2", "IDCP0001(1)", "IDCP00010100001"),
                 testing::SimulatedCrash);
    testing::setAtomicWriteFault(AtomicWriteFault::None);
    EXPECT_EQ(ReadPageList(source), (Lines{"001_APPL00010100001.tif", "002_APPL00010200001.tif"}));
    EXPECT_TRUE(test::ListMatchesFolder(source));
    EXPECT_EQ(Bytes(target / "001_IDCP00010100001.tif"), first);
    EXPECT_TRUE(ReadPageList(target).empty());
    EXPECT_EQ(ExamineStore(work).Damage(), 0);

    // The next page moved there lists the extra copy (the page is then in
    // both cases, never in neither) and takes the next name.
    const PageSlot moved =
        entry.Move(source / "002_APPL00010200001.tif", "C1", "C2", "IDCP0001(1)", "IDCP00010100001");
    EXPECT_EQ(moved.name, "002_IDCP00010100001.tif");
    EXPECT_EQ(Bytes(moved.Path()), second);
    EXPECT_FALSE(fs::exists(source / "002_APPL00010200001.tif"));
    EXPECT_EQ(ReadPageList(source), Lines{"001_APPL00010100001.tif"});
    EXPECT_EQ(ReadPageList(target), (Lines{"001_IDCP00010100001.tif", "002_IDCP00010100001.tif"}));
    EXPECT_TRUE(test::ListMatchesFolder(source));
    EXPECT_TRUE(test::ListMatchesFolder(target));
    EXPECT_TRUE(CheckResultGone("C1"));
    EXPECT_TRUE(CheckResultGone("C2"));
}

}  // namespace
}  // namespace qs
