/*
 * Checks how a page file name is taken apart into page number, form id and suffix, how one is
 * built, and how document numbers are derived from form ids and folder names. Each test feeds
 * literal strings to free functions, so nothing touches the disk and the tests share no state.
 * Building and parsing are also run against each other, so a made name must give back its number.
 */
#include "store/page_name.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace qs {
namespace {

TEST(PageName, ParsesPageFileNames) {
    struct Case {
        const char* name;
        const char* formId;
        std::optional<int> pageNo;
        const char* suffix;
    };
    // Directories are ignored with either slash, and the form id ends at the first dot while the
    // suffix keeps the rest: "003_F.x.tif" gives "F" and "_F.x.tif".
    const Case cases[] = {
        {"001_A0000001010101A.tif", "A0000001010101A", 1, "_A0000001010101A.tif"},
        {"012.jpg", "", 12, ".jpg"},
        {"1000_X.jpg", "X", 1000, "_X.jpg"},
        {"001_.tif", "", 1, "_.tif"},  // regrouped page without a form
        {"/w/C1/DOC1/003_F.x.tif", "F", 3, "_F.x.tif"},
        {"C:\\w\\004_G.tif", "G", 4, "_G.tif"},
        {"@002_F.tif", "F", std::nullopt, "_F.tif"},  // renaming in progress
        {"007_F", "F", 7, "_F"},
        {"noext", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormIDOfPage(c.name), c.formId);
        EXPECT_EQ(PageNoOfPage(c.name), c.pageNo);
        EXPECT_EQ(PageNameSuffix(c.name), c.suffix);
    }
}

TEST(PageName, MakesPageNames) {
    EXPECT_EQ(MakePageName(1, "", ".tif"), "001.tif");
    EXPECT_EQ(MakePageName(42, "A0000001010101A", ".jpg"), "042_A0000001010101A.jpg");
    EXPECT_EQ(MakePageName(999, "F", ".tif"), "999_F.tif");
    // Three digits is a minimum width, not a limit: 1 is padded to "001", while 1000 keeps its
    // four digits.
    EXPECT_EQ(MakePageName(1000, "F", ".tif"), "1000_F.tif");
    EXPECT_EQ(PageNoOfPage(MakePageName(1234, "F", ".tif")), 1234);
}

TEST(PageName, FormIdParts) {
    EXPECT_EQ(FormPageKind("A0000001010101A"), "01");
    EXPECT_EQ(FormVersion("A0000001020003B"), "0003B");
    EXPECT_EQ(FormPageKind("A0000001"), "");
    EXPECT_EQ(FormVersion("A000000102"), "");

    const std::map<std::string, std::string> table = {{"KNOWNFORM010101", "DOCX0001"},
                                                      {"EMPTYDOC0101010", ""}};
    // An empty document number is an answer and is returned as it is; only nullopt falls back to
    // the form id's first eight characters, so "UNKNOWN1010101A" gives "UNKNOWN1".
    FormDocLookup lookup = [&](std::string_view f) -> std::optional<std::string> {
        auto it = table.find(std::string(f));
        if (it == table.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_EQ(DocNoOfForm("KNOWNFORM010101", lookup), "DOCX0001");
    EXPECT_EQ(DocNoOfForm("EMPTYDOC0101010", lookup), "");
    EXPECT_EQ(DocNoOfForm("UNKNOWN1010101A", lookup), "UNKNOWN1");
    EXPECT_EQ(DocNoOfForm("UNKNOWN1010101A"), "UNKNOWN1");
    EXPECT_EQ(DocNoOfForm("SHORT"), "SHORT");
    EXPECT_EQ(DocNoOfForm(""), "");
}

TEST(PageName, BaseDocNoOfFolders) {
    EXPECT_EQ(BaseDocNo("DOC00001"), "DOC00001");
    EXPECT_EQ(BaseDocNo("DOC00001(2)"), "DOC00001");
    EXPECT_EQ(BaseDocNo("ZZZZZ003"), "ZZZZZ003");
    EXPECT_EQ(BaseDocNo("Attach"), "Attach");
    EXPECT_EQ(BaseDocNo("S_Attach"), "S_Attach");
    EXPECT_EQ(BaseDocNo(""), "");
}

}  // namespace
}  // namespace qs
