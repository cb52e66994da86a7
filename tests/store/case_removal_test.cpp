// Removing a delivered case: the folder and its list line go together, and
// every state a killed process can leave is finished at the next start.
#include <gtest/gtest.h>

#include "store/case_files.h"
#include "store/case_removal.h"
#include "support/file_utils.h"
#include "support/test_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

class CaseRemovalTest : public ::testing::Test {
  protected:
    fs::path work() const { return dir.path() / "work"; }
    void makeCase(const std::string& id) {
        ForceFolders(work() / id / "INCM0001");
        test::writeBytes(work() / id / "INCM0001" / "001_INCM00010100001.tif", "page");
    }
    test::TempDir dir;
};

TEST_F(CaseRemovalTest, RemovesTheFolderAndItsListLineOnly) {
    makeCase("A001");
    makeCase("A002");
    WriteCaseList(work(), {"A001", "A002"});
    RemoveDeliveredCase(work(), work() / "A001", "a001");  // the list matches without regard to case
    EXPECT_FALSE(fs::exists(work() / "A001"));
    EXPECT_TRUE(fs::exists(work() / "A002" / "INCM0001" / "001_INCM00010100001.tif"));
    EXPECT_EQ(ReadCaseList(work()), std::vector<std::string>{"A002"});
    EXPECT_EQ(CleanRemovedCases(work()), 0);
}

TEST_F(CaseRemovalTest, AMissingFolderCannotBeRemovedAndTheListStays) {
    ForceFolders(work());
    WriteCaseList(work(), {"A001"});
    EXPECT_THROW(RemoveDeliveredCase(work(), work() / "A001", "A001"), std::exception);
    EXPECT_EQ(ReadCaseList(work()), std::vector<std::string>{"A001"});
}

// What a process killed after the rename leaves: the renamed folder with or
// without the list line. The next start ends up with no case either way.
TEST_F(CaseRemovalTest, LeftoversOfAKilledRemovalAreCleanedAtTheNextStart) {
    for (const bool lineDropped : {false, true}) {
        SCOPED_TRACE(lineDropped ? "list line dropped" : "list line still there");
        makeCase(".removed-A001");
        makeCase("A002");
        WriteCaseList(work(), lineDropped ? std::vector<std::string>{"A002"}
                                          : std::vector<std::string>{"A001", "A002"});
        EXPECT_EQ(CleanRemovedCases(work()), 1);
        EXPECT_FALSE(fs::exists(work() / ".removed-A001"));
        EXPECT_EQ(ReadCaseList(work()), std::vector<std::string>{"A002"});
        EXPECT_TRUE(fs::exists(work() / "A002"));
    }
}

// A removal takes the list line first and moves the folder aside: a kill
// leaves hidden ".removing~" files and folders that no list names, in the
// working directory, a case folder or a document folder. The next start
// deletes them and nothing else.
TEST_F(CaseRemovalTest, AsideLeftoversAreFinishedAtTheNextStart) {
    makeCase(".removing~A003~12-0");
    makeCase("A002");
    ForceFolders(work() / "A002" / ".removing~IDCP0001~12-1");
    test::writeBytes(work() / "A002" / "INCM0001" / ".removing~002_INCM00010100001.tif~12-2", "page");
    WriteCaseList(work(), {"A002"});
    EXPECT_EQ(CleanRemovedCases(work()), 3);
    EXPECT_FALSE(fs::exists(work() / ".removing~A003~12-0"));
    EXPECT_FALSE(fs::exists(work() / "A002" / ".removing~IDCP0001~12-1"));
    EXPECT_FALSE(fs::exists(work() / "A002" / "INCM0001" / ".removing~002_INCM00010100001.tif~12-2"));
    EXPECT_TRUE(fs::exists(work() / "A002" / "INCM0001" / "001_INCM00010100001.tif"));
    EXPECT_EQ(ReadCaseList(work()), std::vector<std::string>{"A002"});
}

TEST_F(CaseRemovalTest, ACaseScannedAgainUnderTheSameNumberKeepsItsLine) {
    makeCase(".removed-A001");
    makeCase("A001");
    WriteCaseList(work(), {"A001"});
    EXPECT_EQ(CleanRemovedCases(work()), 1);
    EXPECT_EQ(ReadCaseList(work()), std::vector<std::string>{"A001"});
    EXPECT_TRUE(fs::exists(work() / "A001" / "INCM0001"));
}

}  // namespace
}  // namespace qs
