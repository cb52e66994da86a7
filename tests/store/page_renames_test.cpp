// Renumbering and regrouping pages on disk, and the rule that no page is
// ever lost by it: whatever fails, every line of "Context.dat" names a file
// that exists and no file is left unlisted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "store/page_renamer.h"
#include "store/store_ops.h"
#include "store_fixture.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;

// The tag a page file was written with (its name when it was made).
std::string TagOf(const fs::path& file) {
    const std::string bytes = test::readBytes(file);
    const size_t nl = bytes.find('\n');
    return bytes.substr(5, nl - 5);
}

enum class Op { Renumber, Regroup };

class PageRenames : public test::StoreTest {
  protected:
    // One folder "DOC" of case "C1" holding the pages (tags "C1/DOC/<name>").
    fs::path MakeFolder(const Lines& pages) {
        AddCase("C1", {{"DOC", 1, pages}});
        return CaseDir("C1") / "DOC";
    }
    RenameOutcome Run(Op op, const fs::path& folder) {
        return op == Op::Renumber ? Ops().RenumberPages(folder) : Ops().RegroupPages("C1", "DOC");
    }
    // name in the folder → the name the page had when it was made
    std::map<std::string, std::string> Origins(const fs::path& folder) {
        std::map<std::string, std::string> m;
        for (const std::string& p : ReadPageList(folder))
            m[p] = TagOf(folder / p).substr(7);  // drop "C1/DOC/"
        return m;
    }
};

TEST_F(PageRenames, RenamesAsListedAndKeepsEveryPage) {
    struct Case {
        Op op;
        Lines before;
        std::map<std::string, std::string> after;  // new name → former name, in list order by name
        Lines list;
    };
    const Case cases[] = {
        {Op::Renumber,
         {"003_A.tif", "007.tif"},
         {{"001_A.tif", "003_A.tif"}, {"002.tif", "007.tif"}},
         {"001_A.tif", "002.tif"}},
        // A reordered list: the new names are held by other pages of the batch.
        {Op::Renumber,
         {"002_A.tif", "001_A.tif"},
         {{"001_A.tif", "002_A.tif"}, {"002_A.tif", "001_A.tif"}},
         {"001_A.tif", "002_A.tif"}},
        {Op::Regroup,
         {"001_B.tif", "002_A.tif", "003_B.tif"},
         {{"001_A.tif", "002_A.tif"}, {"002_B.tif", "001_B.tif"}, {"003_B.tif", "003_B.tif"}},
         {"001_A.tif", "002_B.tif", "003_B.tif"}},
        // A page without FormID sorts first and gets "_" before its extension.
        {Op::Regroup,
         {"001_B.tif", "002.jpg"},
         {{"001_.jpg", "002.jpg"}, {"002_B.tif", "001_B.tif"}},
         {"001_.jpg", "002_B.tif"}},
        // FormIDs sort without regard to letter case.
        {Op::Regroup,
         {"001_b2.tif", "002_B1.tif", "003_a9.tif"},
         {{"001_a9.tif", "003_a9.tif"}, {"002_B1.tif", "002_B1.tif"}, {"003_b2.tif", "001_b2.tif"}},
         {"001_a9.tif", "002_B1.tif", "003_b2.tif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.front());
        test::TempDir fresh;
        work = fresh.path();
        ResetOps();
        const fs::path folder = MakeFolder(c.before);
        const RenameOutcome out = Run(c.op, folder);
        EXPECT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.pages, c.list);
        EXPECT_EQ(ReadPageList(folder), c.list);
        EXPECT_EQ(Origins(folder), c.after);
        EXPECT_TRUE(test::ListMatchesFolder(folder));
        EXPECT_FALSE(fs::exists(folder / kRenameJournalFile));
    }
}

TEST_F(PageRenames, PagesInPlaceAreNotTouched) {
    const fs::path folder = MakeFolder({"001_A.tif", "002_A.tif", "003_B.tif"});
    int renames = 0;
    Ops().SetRename([&](const fs::path&, const fs::path&) { return ++renames, false; });
    const auto before = fs::last_write_time(folder / "Context.dat");
    EXPECT_TRUE(Ops().RegroupPages("C1", "DOC").ok);
    EXPECT_TRUE(Ops().RenumberPages(folder).ok);
    EXPECT_EQ(renames, 0);
    EXPECT_EQ(fs::last_write_time(folder / "Context.dat"), before);
}

TEST_F(PageRenames, AClashingNameLeavesTheFolderAsItWas) {
    struct Case {
        Lines list;
        std::string stray;  // a file outside the list
        std::string error;
    };
    const Case cases[] = {
        {{"003_A.tif", "007.tif"}, "001_A.tif", "\"001_A.tif\" already exists"},
        {{"003_A.tif", "007.tif"}, "001_a.TIF", "\"001_A.tif\" already exists"},  // names match without case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        test::TempDir fresh;
        work = fresh.path();
        ResetOps();
        AddCase("C1", {{"DOC", 1, {}}});
        const fs::path folder = CaseDir("C1") / "DOC";
        for (const auto& p : c.list) test::writeBytes(folder / p, test::PageBytes(p));
        WritePageList(folder, c.list);
        test::writeBytes(folder / c.stray, "stray");

        const RenameOutcome out = Ops().RenumberPages(folder);
        EXPECT_FALSE(out.ok);
        EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
        EXPECT_EQ(ReadPageList(folder), c.list);
        for (const auto& p : c.list) EXPECT_EQ(test::readBytes(folder / p), test::PageBytes(p));
        EXPECT_EQ(test::readBytes(folder / c.stray), "stray");
        EXPECT_FALSE(fs::exists(folder / kRenameJournalFile));
    }
}

// A line that names no file (or nothing a file could be named) is no page:
// it goes. A line that differs from its file in letter case names that file.
TEST_F(PageRenames, LinesNamingNoFileAreDroppedAndLetterCaseFindsTheFile) {
    const fs::path folder = MakeFolder({"003_A.tif", "009_C.tif"});
    fs::rename(folder / "009_C.tif", folder / "009_c.TIF");
    WritePageList(folder, {"003_A.tif", "004_B.tif", "..", "009_C.tif"});
    const RenameOutcome out = Ops().RenumberPages(folder);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.pages, (Lines{"001_A.tif", "002_c.TIF"}));
    EXPECT_TRUE(test::ListMatchesFolder(folder));
    EXPECT_EQ(TagOf(folder / "002_c.TIF"), "C1/DOC/009_C.tif");
}

// Counts renames and fails (returns false) or crashes (throws) at one of them.
struct FaultyRename {
    enum Mode { Fail, Crash } mode;
    int at;             // 0-based index of the rename that goes wrong
    int alsoFail = -1;  // a second rename that fails (during the roll-back)
    int calls = 0;
    bool operator()(const fs::path& from, const fs::path& to) {
        const int n = calls++;
        if (n == at || n == alsoFail) {
            if (mode == Crash) throw std::runtime_error("power cut");
            return false;
        }
        return RenameNoReplace(from, to);
    }
};

const Lines kMessy = {"004_B.tif", "001_A.tif", "009_B.tif", "002_A.tif", "003.tif"};
// Regrouped: 001_.tif (003.tif), 002_A.tif (001_A), 003_A.tif (002_A), 004_B.tif (004_B), 005_B.tif (009_B).
const Lines kRegrouped = {"001_.tif", "002_A.tif", "003_A.tif", "004_B.tif", "005_B.tif"};

TEST_F(PageRenames, AFailingRenameRollsBackEverything) {
    // Four pages move, each twice: renames 0..7 of the batch.
    for (int at = 0; at < 8; ++at) {
        SCOPED_TRACE(at);
        test::TempDir fresh;
        work = fresh.path();
        ResetOps();
        const fs::path folder = MakeFolder(kMessy);
        FaultyRename faulty{FaultyRename::Fail, at};
        Ops().SetRename(std::ref(faulty));
        const RenameOutcome out = Ops().RegroupPages("C1", "DOC");
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(ReadPageList(folder), kMessy);
        EXPECT_TRUE(test::ListMatchesFolder(folder));
        for (const auto& p : kMessy) EXPECT_EQ(TagOf(folder / p), "C1/DOC/" + p);
        EXPECT_FALSE(fs::exists(folder / kRenameJournalFile));
    }
}

TEST_F(PageRenames, AFailedRollBackStillListsEveryFileWhereItIs) {
    // Rename 5 (phase 2) fails, and so does undoing rename 4.
    for (int alsoFail : {6, 7, 8, 9}) {
        SCOPED_TRACE(alsoFail);
        test::TempDir fresh;
        work = fresh.path();
        ResetOps();
        const fs::path folder = MakeFolder(kMessy);
        FaultyRename faulty{FaultyRename::Fail, 5, alsoFail};
        Ops().SetRename(std::ref(faulty));
        EXPECT_FALSE(Ops().RegroupPages("C1", "DOC").ok);
        EXPECT_TRUE(test::ListMatchesFolder(folder));
        std::multiset<std::string> tags;
        for (const auto& p : ReadPageList(folder)) tags.insert(TagOf(folder / p));
        EXPECT_EQ(tags.size(), kMessy.size());
        for (const auto& p : kMessy) EXPECT_EQ(tags.count("C1/DOC/" + p), 1u) << p;
    }
}

TEST_F(PageRenames, ACrashHalfWayIsFinishedOrUndoneByTheNextReader) {
    for (int at = 0; at < 8; ++at) {
        SCOPED_TRACE(at);
        test::TempDir fresh;
        work = fresh.path();
        ResetOps();
        const fs::path folder = MakeFolder(kMessy);
        FaultyRename faulty{FaultyRename::Crash, at};
        Ops().SetRename(std::ref(faulty));
        EXPECT_THROW(Ops().RegroupPages("C1", "DOC"), std::runtime_error);
        ASSERT_TRUE(fs::exists(folder / kRenameJournalFile));

        // The next session reads the folder.
        ResetOps();
        EXPECT_EQ(Ops().PageCount("C1", "DOC"), 5);
        EXPECT_FALSE(fs::exists(folder / kRenameJournalFile));
        EXPECT_TRUE(test::ListMatchesFolder(folder));
        // Before the second phase the batch is undone, after it finished.
        EXPECT_EQ(ReadPageList(folder), at < 4 ? kMessy : kRegrouped);
        std::set<std::string> tags;
        for (const auto& p : ReadPageList(folder)) tags.insert(TagOf(folder / p));
        for (const auto& p : kMessy) EXPECT_EQ(tags.count("C1/DOC/" + p), 1u) << p;
        // And the tree build regroups it now.
        EXPECT_EQ(Ops().RegroupPages("C1", "DOC").pages, kRegrouped);
    }
}

}  // namespace
}  // namespace qs
