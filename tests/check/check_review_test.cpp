// The check review model on hand-written Checkerr.ini files: the list of
// open failures, ignoring one, forcing, the files written, and the site
// navigation of a failure.
#include <gtest/gtest.h>

#include "check/check_review.h"
#include "support/ini_file.h"
#include "support/list_file.h"
#include "support/test_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// One failure as a test describes it. Reason and ignorable must be given; the defaults make it
// open, with no site and no related site.
struct Section {
    std::string reason;
    bool ignorable;
    bool deleted = false;
    std::string site = {};
    std::string relaSite = {};
};

class CheckReviewTest : public ::testing::Test {
  protected:
    // Entry i goes to the ini section named i + 1, so the first is "1". Writing again in the same
    // test sets Del afresh for the sections given, but takes none away: after a shorter list, only
    // Count tells which sections still matter.
    void write(const std::vector<Section>& sections) {
        IniFile ini(dir.path() / "Checkerr.ini");
        ini.writeInteger("OMRCount", "Count", static_cast<long long>(sections.size()));
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const std::string s = std::to_string(i + 1);
            ini.writeString(s, "Reason", sections[i].reason);
            ini.writeString(s, "Ingnore", sections[i].ignorable ? "1" : "0");
            ini.writeString(s, "FileName", (dir.path() / "001_X.tif").string());
            ini.writeString(s, "Site", sections[i].site);
            ini.writeString(s, "RelaSite", sections[i].relaSite);
            ini.writeString(s, "Del", sections[i].deleted ? "1" : "0");
        }
    }
    // Reads the file anew, so it shows what reached the disk and not what a model holds in memory.
    std::string del(int section) const {
        return IniFile(dir.path() / "Checkerr.ini").readString(std::to_string(section), "Del");
    }
    std::vector<std::string> removeMemo() const { return readList(dir.path() / "RemoveMemo.dat"); }
    bool checkOk() const { return fs::exists(dir.path() / "OMRCheckOk.dat"); }

    // GoogleTest builds a new fixture for each test, so files last through one test and its
    // several models, but not into the next test.
    test::TempDir dir;
};

TEST_F(CheckReviewTest, ListsOnlyOpenFailuresAndAllowsSendingWhenNoneIsOpen) {
    // The second entry is not ignorable, yet being deleted is enough to close it.
    write({{"甲", true, true}, {"乙", false, true}});
    CheckReviewModel all(dir.path());
    EXPECT_TRUE(all.Rows().empty());
    EXPECT_TRUE(all.ImmediateEnabled());

    write({{"甲", true, true}, {"乙", false}});
    CheckReviewModel one(dir.path());
    ASSERT_EQ(one.Rows().size(), 1u);
    EXPECT_EQ(one.Rows()[0].reason, "乙");
    // The row is 0 but the section is 2: the section number keeps the place in the file, whatever
    // rows were left out before it.
    EXPECT_EQ(one.Rows()[0].section, 2);
    EXPECT_FALSE(one.ImmediateEnabled());
}

TEST_F(CheckReviewTest, ForceDropsTheIgnorableFailuresAndReportsTheOthersOnce) {
    // The failure that must stay sits between two ignorable ones, so rows are dropped on both
    // sides of it.
    write({{"可忽略一", true}, {"不可忽略", false}, {"可忽略二", true}});
    CheckReviewModel model(dir.path());
    const std::vector<std::string> messages = model.Force();
    EXPECT_EQ(messages, std::vector<std::string>{"有不可忽略項目無法強迫送件"});
    ASSERT_EQ(model.Rows().size(), 1u);
    EXPECT_EQ(model.Rows()[0].reason, "不可忽略");
    EXPECT_FALSE(model.ImmediateEnabled());
    EXPECT_FALSE(checkOk());
    // Dropped last row first, each written at once.
    EXPECT_EQ(removeMemo(), (std::vector<std::string>{"可忽略二", "可忽略一"}));
    EXPECT_EQ(del(1), "1");
    EXPECT_EQ(del(2), "0");
    EXPECT_EQ(del(3), "1");
    // A new opening sees what the first one left.
    EXPECT_EQ(CheckReviewModel(dir.path()).Rows().size(), 1u);
}

TEST_F(CheckReviewTest, IgnoringTheLastFailureWritesCheckOkAndEnablesSending) {
    write({{"一", true}, {"二", false}, {"三", true}});
    CheckReviewModel model(dir.path());
    model.Select(1);
    EXPECT_FALSE(model.DeleteEnabled());
    EXPECT_FALSE(model.Ignore());  // not ignorable: nothing changes
    EXPECT_EQ(model.Rows().size(), 3u);

    // Dropping row 0 of 一, 二, 三 leaves 二 at row 0. It is not ignorable, so deleting is disabled
    // again without a new Select.
    model.Select(0);
    ASSERT_TRUE(model.Ignore());
    // The row now in the same place is shown.
    EXPECT_EQ(model.Selected(), 0);
    EXPECT_EQ(model.Rows()[0].reason, "二");
    EXPECT_FALSE(model.DeleteEnabled());

    // Of 二, 三 the last row goes; one row remains, so index 1 is out of range. 二 is still open,
    // which keeps OMRCheckOk.dat from being written.
    model.Select(1);
    ASSERT_TRUE(model.Ignore());
    EXPECT_EQ(model.Selected(), -1);  // no row at that position any more
    EXPECT_FALSE(checkOk());

    write({{"只有一項", true}});
    std::error_code ec;
    // The memo still holds the two reasons ignored above, and the exact comparison below expects
    // only the new one.
    fs::remove(dir.path() / "RemoveMemo.dat", ec);
    CheckReviewModel last(dir.path());
    last.Select(0);
    ASSERT_TRUE(last.Ignore());
    EXPECT_TRUE(last.Rows().empty());
    EXPECT_TRUE(last.ImmediateEnabled());
    EXPECT_EQ(readList(dir.path() / "OMRCheckOk.dat"), std::vector<std::string>{"Y"});
    EXPECT_EQ(removeMemo(), std::vector<std::string>{"只有一項"});
}

TEST_F(CheckReviewTest, SitesAreWalkedOneByOne) {
    // Sites are separated by "@", each with four numbers: three sites give "1/3", and the empty
    // RelaSite gives "0/0".
    write({{"三處", true, false, "1,1,2,2@3,3,4,4@5,5,6,6", ""},
           {"關聯", false, false, "1,2,3,4", "7,7,8,8@9,9,10,10"}});
    CheckReviewModel model(dir.path());
    model.Select(0);
    const ReviewFailure& f = model.Failure();
    EXPECT_EQ(f.page.Label(), "1/3");
    EXPECT_FALSE(f.page.PrevEnabled());
    EXPECT_TRUE(f.page.NextEnabled());
    EXPECT_FALSE(f.RelatedVisible());
    EXPECT_EQ(f.related.Label(), "0/0");
    model.SiteNext();
    model.SiteNext();
    EXPECT_EQ(model.Failure().page.Label(), "3/3");
    EXPECT_EQ(model.Failure().page.Current(), "5,5,6,6");
    EXPECT_FALSE(model.Failure().page.NextEnabled());
    EXPECT_TRUE(model.Failure().page.PrevEnabled());
    model.SiteNext();  // past the end: stays
    EXPECT_EQ(model.Failure().page.Label(), "3/3");

    // The related sites have their own position, starting at the first of two; RelaNext moves it
    // to the second.
    model.Select(1);
    EXPECT_TRUE(model.Failure().RelatedVisible());
    EXPECT_EQ(model.Failure().related.Label(), "1/2");
    EXPECT_FALSE(model.Failure().RelatedPageExists());  // no related file named
    model.RelaNext();
    EXPECT_EQ(model.Failure().related.Current(), "9,9,10,10");
}

}  // namespace
}  // namespace qs
