// Preparing a downloaded case: the old VOD form renamed, the copies and the
// documents the page asks for.
#include "store/requested_docs.h"

#include "store/custom_docs.h"
#include "store_fixture.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;

// The switch is set in the constructor, ahead of the first Ops() call, because the fixture builds
// its StoreOps on first use.
class RequestedDocsTest : public StoreTest {
  protected:
    RequestedDocsTest() { params.FCustDocYN = "Y"; }
    // Reads the list from disk at each call, so a check sees what the operation wrote and not a
    // value kept from before it.
    std::vector<CaseDocEntry> Docs() const { return ReadCaseDocList(CaseDir("C1")); }
    // A further document folder of case C1, listed with its copies.
    void AddDoc(const std::string& folder, int copies) {
        // The folder comes first, with an empty page list, so that the line added below has a
        // folder behind it. The document list is written as a whole, which is why the present
        // entries are read and carried over.
        AddFolder("C1", folder, {});
        std::vector<CaseDocEntry> docs = Docs();
        docs.push_back({folder, copies});
        WriteCaseDocList(CaseDir("C1"), docs);
    }
};

TEST(SplitTabListTest, DropsEmptyEntries) {
    // The text splits into A, B, an empty entry, A and a last empty entry; the two empty ones go.
    // The second A must stay, because repeats are what the copies are counted from.
    EXPECT_EQ(SplitTabList("A\tB\t\tA\t"), (Lines{"A", "B", "A"}));
    EXPECT_TRUE(SplitTabList("").empty());
}

TEST_F(RequestedDocsTest, OldVodFormPagesAndTheirFolderAreRenamed) {
    AddCase(
        "C1",
        {{"APPL0001", 1, {"001_APPL00010100001.tif"}},
         {"10000001", 2, {"001_10000001011112A.tif", "002_10000001011112A.jpg", "003_APPL00010200001.tif"}}});
    // The bytes carry the old folder and file name, so they still identify the page after both
    // names have changed.
    const std::string before = PageBytes("C1/10000001/002_10000001011112A.jpg");

    RenameOldForm(Ops(), "C1", kOldVodFormID, kNewVodFormID);

    // The entry keeps its place and its 2 copies; its folder name is what changes.
    EXPECT_EQ(Docs(), (std::vector<CaseDocEntry>{{"APPL0001", 1}, {"11000001", 2}}));
    EXPECT_FALSE(fs::exists(CaseDir("C1") / "10000001"));
    const fs::path renamed = CaseDir("C1") / "11000001";
    // The form part of a name is replaced, while the sequence number and the extension stay. Page
    // 003 carries a form of another document and keeps its name although it lies in the renamed
    // folder.
    EXPECT_EQ(ReadPageList(renamed),
              (Lines{"001_11000001011112A.tif", "002_11000001011112A.jpg", "003_APPL00010200001.tif"}));
    EXPECT_TRUE(ListMatchesFolder(renamed));
    EXPECT_EQ(readBytes(renamed / "002_11000001011112A.jpg"), before) << "the page itself is kept";
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "APPL0001"), (Lines{"001_APPL00010100001.tif"}));
}

TEST_F(RequestedDocsTest, OldFormFolderIsKeptWhenTheNewNameIsTaken) {
    AddCase("C1",
            {{"10000001", 1, {"001_10000001011112A.tif"}}, {"11000001", 1, {"001_11000001011112A.tif"}}});
    RenameOldForm(Ops(), "C1", kOldVodFormID, kNewVodFormID);
    EXPECT_EQ(Docs(), (std::vector<CaseDocEntry>{{"10000001", 1}, {"11000001", 1}}));
    // The pages take the new form number even though their folder could not. Both folders now hold
    // a file of the same name, so moving the pages together would make them collide.
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "10000001"), (Lines{"001_11000001011112A.tif"}));
    EXPECT_TRUE(ListMatchesFolder(CaseDir("C1") / "10000001"));
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "11000001"), (Lines{"001_11000001011112A.tif"}));
}

TEST_F(RequestedDocsTest, RequestedCopiesCountTheEntriesAndZeroTheRest) {
    AddCase("C1", {{"APPL0001", 1, {}}, {"IDCP0001(1)", 1, {}}, {"IDCP0001(2)", 1, {}}, {"WHDC0001", 4, {}}});
    const std::string custom = AddCustomDoc(CaseDir("C1"), "其他文件", "ZZZZZ");
    AddDoc(custom, 1);
    // Three entries for APPL0001 give it 3 copies in place of 1. IDCP0001 is divided, and its two
    // copy folders stay at 1 each with a single entry.
    params.FC_DocNoList = "APPL0001\tIDCP0001\tAPPL0001\tAPPL0001";
    // Custom documents are asked for by name: two entries raise the folder from 1 copy to 2.
    // WHDC0001 is in neither list, so it drops from 4 to 0 but keeps its line.
    params.FC_DocNameList = "其他文件\t其他文件";
    ApplyRequestedCopies(Ops(), "C1");
    EXPECT_EQ(Docs(),
              (std::vector<CaseDocEntry>{
                  {"APPL0001", 3}, {"IDCP0001(1)", 1}, {"IDCP0001(2)", 1}, {"WHDC0001", 0}, {custom, 2}}));
}

TEST_F(RequestedDocsTest, RequestedDocumentsAreCreatedAsTheListsSay) {
    struct Case {
        const char* name;
        std::string docNoList;
        std::vector<CaseDocEntry> want;
    };
    // Extra entries become folders for a divided document and a higher number for an undivided
    // one. Documents missing from the list keep their copies here, unlike in ApplyRequestedCopies:
    // APPL0001 stays at 1 when IDCP0001 alone is asked for.
    const Case cases[] = {
        {"a divided document listed once on a case with one copy: nothing",
         "IDCP0001",
         {{"APPL0001", 1}, {"IDCP0001(1)", 1}}},
        {"listed twice: one more copy folder",
         "IDCP0001\tIDCP0001",
         {{"APPL0001", 1}, {"IDCP0001(1)", 1}, {"IDCP0001(2)", 1}}},
        {"a non-divided document listed three times: 3 copies",
         "APPL0001\tAPPL0001\tAPPL0001",
         {{"APPL0001", 3}, {"IDCP0001(1)", 1}}},
        {"a missing non-divided document is created",
         "WHDC0001\tWHDC0001",
         {{"APPL0001", 1}, {"IDCP0001(1)", 1}, {"WHDC0001", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows add folders and change copies, so the store is laid out again for each;
        // otherwise IDCP0001(2) from the second row would turn up in the third.
        fs::remove_all(work);
        fs::create_directories(work);
        AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}},
                       {"IDCP0001(1)", 1, {"001_IDCP00010100001.tif"}}});
        params.FC_DocNoList = c.docNoList;
        PrepareRequestedDocs(Ops(), "C1");
        EXPECT_EQ(Docs(), c.want);
        // A line in the document list is not enough, the folder has to be on disk as well.
        for (const CaseDocEntry& e : c.want)
            EXPECT_TRUE(fs::is_directory(CaseDir("C1") / e.folder)) << e.folder;
    }
}

TEST_F(RequestedDocsTest, CustomDocumentsByNameAndTheRenamedVodDocument) {
    AddCase("C1", {{"11000001", 1, {"001_11000001011112A.tif"}}});
    const std::string existing = AddCustomDoc(CaseDir("C1"), "存摺", "ZZZZZ");
    AddDoc(existing, 1);
    params.FIs_OldCase = "Y";
    params.FWork_no = "VOD";
    params.FC_DocNoList = "10000001";  // renamed already: not created again
    // Two entries raise the existing document from 1 copy to 2, and the name the case does not
    // know yet gets a new folder with 1.
    params.FC_DocNameList = "存摺\t存摺\t切結書";
    PrepareRequestedDocs(Ops(), "C1");
    const std::vector<CaseDocEntry> docs = Docs();
    // Stops the test on a wrong size, since the entries are read by index below.
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0], (CaseDocEntry{"11000001", 1}));
    EXPECT_EQ(docs[1], (CaseDocEntry{existing, 2}));
    // The new folder's number is not fixed by the test, so the document is recognised by the name
    // stored for it.
    EXPECT_EQ(CustomDocName(CaseDir("C1"), docs[2].folder), "切結書");
    EXPECT_EQ(docs[2].copies, 1);
    EXPECT_TRUE(fs::is_directory(CaseDir("C1") / docs[2].folder));
    EXPECT_FALSE(fs::exists(CaseDir("C1") / "10000001"));
}

}  // namespace
}  // namespace qs::test
