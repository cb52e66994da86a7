// Tree labels: formatting, the root prefix, and the sort order.
#include "store/tree_labels.h"

#include <gtest/gtest.h>

#include "store/locale_compare.h"

namespace qs {
namespace {

TEST(TreeLabels, FormatFillsPlaceholdersInOrder) {
    EXPECT_EQ(FormatText(kRootLabelPattern, {std::string("新案件"), 2LL, 31LL}), "新案件-共2筆共31頁");
    EXPECT_EQ(FormatText(kDocLabelPattern, {std::string("申請書"), std::string("APPL0001(2)"), 3LL}),
              "申請書{APPL0001(2)}-3份");
    EXPECT_EQ(FormatText("%d%% %s %s", {5LL, std::string("a")}), "5% a %s");
}

TEST(TreeLabels, RootPrefixIsTheTextBeforeTheFirstDash) {
    EXPECT_EQ(TextBeforeFirstDash("新-共2筆共31頁"), "新");
    EXPECT_EQ(TextBeforeFirstDash("a-b-c"), "a");
    EXPECT_EQ(TextBeforeFirstDash("nodash"), "nodash");
    EXPECT_EQ(TextBeforeFirstDash("-x"), "");
}

TEST(TreeLabels, LocaleOrderIsTaiwanStrokeOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sensitive;  // sign of the comparison
        int ignoringCase;
    };
    const Case cases[] = {
        {"大", "中", -1, -1},  // 3 strokes before 4 (code points say otherwise)
        {"一", "乙", -1, -1},
        {"身分證反面", "身分證正面", -1, -1},
        {"a", "B", -1, -1},  // letters alphabetically before letter case
        {"a", "A", -1, 0},   // lower case first at the last level
        {"APPL0001", "appl0001", 1, 0},
        {"1", "A", -1, -1},
        {"第2頁", "第10頁", 1, 1},  // digits one by one
        {"", "A", -1, -1},
        {"same", "same", 0, 0},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sign(LocaleCompare(c.a, c.b, LetterCase::Sensitive)), c.sensitive);
        EXPECT_EQ(sign(LocaleCompare(c.b, c.a, LetterCase::Sensitive)), -c.sensitive);
        EXPECT_EQ(sign(LocaleCompare(c.a, c.b, LetterCase::Ignore)), c.ignoringCase);
    }
}

}  // namespace
}  // namespace qs
