/*
 * Pins down how the reference tables are parsed, searched and turned into the lists, check rules,
 * clock and work parameters that callers read. Rows enter as text lines whose fields are divided
 * by !@!, and the first line of a table names its columns. A RefTables object holds the tables and
 * what is computed from them, so a Build call has to follow every change of rows before the
 * results show it. Several tests load the same object twice, because what a second load keeps and
 * what it resets differs between check rules and work parameters.
 */
#include "reference/ref_tables.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

// A small FORM_INF_List-like table; row 3 repeats the FormID of row 1 and
// row 4 has an empty field between two separators.
RefTable formTable() {
    // The first line is the header, so data rows count from 1. The last row stops after two
    // fields, which lets the tests tell a short row from one with empty fields.
    return RefTable::FromLines({
        "T1.FORM_ID,T1.DOC_NO,T1.FORM_DESC,T1.MAX_PAGE",
        "LNAP00010100001!@!LNAP0001!@!申請書第一頁!@!1",
        "LNAP00010200001!@!LNAP0001!@!申請書第二頁!@!2",
        "LNAP00010100001!@!LNAP0009!@!重複的表單!@!9",
        "IDCP00010100001!@!!@!身分證,正面!@!",
        "SHORT0001010001!@!SHORT001",
    });
}

// An empty field counts between separators and at the start, but a separator at the very end opens
// no further field: "a!@!b!@!" gives two fields, not three. An empty row gives none. Commas and an
// incomplete separator such as !@ stay part of the text.
TEST(RefTable, SplitsRowsAtEverySeparator) {
    struct Case {
        const char* row;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"a!@!b!@!c", {"a", "b", "c"}},
        {"a!@!!@!c", {"a", "", "c"}},
        {"a!@!b!@!", {"a", "b"}},
        {"!@!b", {"", "b"}},
        {"", {}},
        {"a,b!@!c", {"a,b", "c"}},
        {"a!@b", {"a!@b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitRow(c.row), c.fields) << c.row;
}

// Field answers with an empty string for the header row 0, a row past the end, an unknown or
// differently cased column and a field the row lacks. A caller therefore can't tell a missing
// field from an empty one.
TEST(RefTable, FieldByColumnAndRow) {
    const RefTable t = formTable();
    struct Case {
        const char* column;
        std::size_t row;
        const char* value;
    };
    const Case cases[] = {
        {"T1.DOC_NO", 1, "LNAP0001"},
        {"T1.FORM_DESC", 4, "身分證,正面"},
        {"T1.DOC_NO", 4, ""},
        {"T1.MAX_PAGE", 4, ""},
        {"T1.MAX_PAGE", 5, ""},
        {"T1.FORM_DESC", 5, ""},
        {"T1.FORM_ID", 0, ""},
        {"T1.FORM_ID", 6, ""},
        {"FORM_ID", 1, ""},
        {"t1.form_id", 1, ""},
        {"T1.FORM_ID", 5, "SHORT0001010001"},
    };
    for (const Case& c : cases) EXPECT_EQ(t.Field(c.column, c.row), c.value) << c.column << " row " << c.row;
    EXPECT_EQ(t.RowCount(), 5u);
    // Lines counts the header as well, hence one more than RowCount.
    EXPECT_EQ(t.Lines().size(), 6u);
}

// The row argument picks between two behaviours. With 0 the rows are searched in order, and each
// value must equal the field of the key column at the same position. With another number only that
// row is looked at, and a value may equal a field of any column: "2" passes for row 2 under the
// key T1.FORM_ID because its T1.MAX_PAGE is 2.
TEST(RefTables, TableQuerySearchAndCheck) {
    RefTables r;
    const RefTable t = formTable();
    struct Case {
        const char* what;
        std::size_t row;
        const char* values;
        const char* keys;
        bool found;
        const char* desc;  // T1.FORM_DESC of the hit
    };
    const Case cases[] = {
        {"first row of a repeated key", 0, "LNAP00010100001", "T1.FORM_ID", true, "申請書第一頁"},
        {"two keys in order", 0, "LNAP00010100001,LNAP0009", "T1.FORM_ID,T1.DOC_NO", true, "重複的表單"},
        {"two keys, no row has both", 0, "LNAP00010200001,LNAP0009", "T1.FORM_ID,T1.DOC_NO", false, ""},
        {"no hit", 0, "XXXX00010100001", "T1.FORM_ID", false, ""},
        {"comparison is case-sensitive", 0, "lnap00010100001", "T1.FORM_ID", false, ""},
        {"empty key values", 0, "", "T1.FORM_ID", false, ""},
        {"search for an empty field", 0, "IDCP00010100001,", "T1.FORM_ID,T1.DOC_NO", true, "身分證,正面"},
        {"unknown key column matches only empty", 0, "x", "NO_SUCH", false, ""},
        {"check: value in any column", 2, "2", "T1.FORM_ID", true, "申請書第二頁"},
        {"check: every value in the row", 2, "LNAP0001,申請書第二頁", "T1.FORM_ID,T1.DOC_NO", true,
         "申請書第二頁"},
        {"check: value not in that row", 2, "LNAP0009", "T1.DOC_NO", false, ""},
        {"check: part of a field is no match", 1, "LNAP", "T1.DOC_NO", false, ""},
        {"check: row out of range", 9, "LNAP0001", "T1.DOC_NO", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One RefTables serves all cases, so a miss after a hit also proves that the old result is
        // cleared. A hit leaves one line for each of the two columns asked for.
        EXPECT_EQ(r.TableQuery(t, "T1.FORM_DESC,T1.MAX_PAGE", c.row, c.values, c.keys), c.found);
        EXPECT_EQ(r.QueryValue("T1.FORM_DESC"), c.desc);
        EXPECT_EQ(r.QueryResult.size(), c.found ? 2u : 0u);
    }
    EXPECT_FALSE(r.TableQuery(RefTable("A,B"), "A", 0, "x", "A")) << "table without rows";
}

TEST(RefTables, QueryValueReadsTheLastLineAndKeepsCommas) {
    RefTables r;
    // Result lines have the form column,value and are cut at the first comma only, which is why
    // "B,x,y,z" yields "x,y,z".
    r.QueryResult = {"A,1", "B,x,y,z", "A,2", "C,"};
    EXPECT_EQ(r.QueryValue("A"), "2");
    EXPECT_EQ(r.QueryValue("B"), "x,y,z");
    EXPECT_EQ(r.QueryValue("C"), "");
    EXPECT_EQ(r.QueryValue("D"), "");
    // A value with commas read back through a query.
    ASSERT_TRUE(r.TableQuery(formTable(), "T1.FORM_DESC", 0, "IDCP00010100001", "T1.FORM_ID"));
    EXPECT_EQ(r.QueryValue("T1.FORM_DESC"), "身分證,正面");
}

// The document rows differ in their last two flags: IDCP0001 has them the other way round and is
// the one left out of the warehouse list. The order of the list follows the table.
TEST(RefTables, DerivedListsFromTheTables) {
    RefTables r;
    r.Doc_Inf_List.AddRow("DEMO!@!LNAP0001!@!申請書!@!1!@!00001!@!3!@!!@!!@!N!@!Y");
    r.Doc_Inf_List.AddRow("DEMO!@!IDCP0001!@!身分證!@!1!@!00001!@!1!@!!@!!@!Y!@!N");
    r.Doc_Inf_List.AddRow("DEMO!@!CONT0001!@!契約!@!2!@!00001!@!4!@!!@!!@!N!@!Y");
    r.FORM_INF_List.AddRow("DEMO!@!LNAP00010100001!@!LNAP0001");
    r.FORM_INF_List.AddRow("DEMO!@!ABCD00010100001!@!LNAP0001");  // FormID prefix differs from its DocNo
    r.FORM_INF_List.AddRow("DEMO!@!LNAP00010100001!@!OTHER001");  // repeated FormID: the first counts
    r.BuildDerivedLists();

    EXPECT_EQ(r.IN_WH_DocNoList, (std::vector<std::string>{"LNAP0001", "CONT0001"}));
    // Repeated FormIDs are kept, so FormIDList and FormDocNoList stay aligned by index; entry 2
    // belongs to the third row. Only the lookup in DocNoOfForm settles on the first.
    EXPECT_EQ(r.FormIDList.size(), 3u);
    EXPECT_EQ(r.FormDocNoList[2], "OTHER001");
    EXPECT_EQ(r.DocNoOfForm("ABCD00010100001"), "LNAP0001");
    EXPECT_EQ(r.DocNoOfForm("LNAP00010100001"), "LNAP0001");
    // A FormID that is not in the table falls back to its first eight characters, and a shorter
    // one comes back whole. A table row wins over that prefix, as ABCD00010100001 shows.
    EXPECT_EQ(r.DocNoOfForm("ZZZZZ00101A0001"), "ZZZZZ001");
    EXPECT_EQ(r.DocNoOfForm("SHORT"), "SHORT");
    EXPECT_TRUE(r.IsInWarehouse("CONT0001"));
    EXPECT_FALSE(r.IsInWarehouse("IDCP0001"));
}

TEST(RefTables, CheckRulesKeepOldValuesForUnknownFlagsAndMissingRows) {
    RefTables r;
    // For both flags "1" means true and "2" means false; any other text must leave the flag alone.
    // The rule number is read as a number, so "011" becomes Rule(11).
    auto rule = [](const char* no, const char* show, const char* disp, const char* msg, const char* modes) {
        return std::string("DEMO!@!") + no + "!@!desc!@!" + show + "!@!" + disp + "!@!" + msg + "!@!" + modes;
    };
    r.CHECK_RULE_INF_List.AddRow(rule("001", "1", "2", "頁數應為%s頁,實際%s頁", "NSCAN,RSCAN"));
    r.CHECK_RULE_INF_List.AddRow(rule("002", "2", "1", "缺少%s", "NSCAN"));
    r.CHECK_RULE_INF_List.AddRow(rule("011", "1", "1", "%s與%s互斥", "NSCAN"));
    r.BuildCheckRules();
    EXPECT_TRUE(r.Rule(1).ShowInList);
    EXPECT_FALSE(r.Rule(1).Ignorable);
    EXPECT_EQ(r.Rule(1).Message, "頁數應為%s頁,實際%s頁");
    EXPECT_EQ(r.Rule(1).Modes, "NSCAN,RSCAN");
    EXPECT_FALSE(r.Rule(2).ShowInList);
    EXPECT_TRUE(r.Rule(2).Ignorable);
    EXPECT_TRUE(r.Rule(11).ShowInList);
    EXPECT_EQ(r.Rule(5).Message, "");
    EXPECT_FALSE(r.Rule(5).ShowInList);

    // A second load: "3" leaves the flags as they were, the texts are replaced.
    r.CHECK_RULE_INF_List.Reset(std::string(RefTableHeader(RefTableId::CHECK_RULE_INF_List)));
    // Neither "3" nor an empty text is a known flag, so both values of the first load must
    // survive. They can only do so because BuildCheckRules works on the existing entries instead
    // of starting afresh.
    r.CHECK_RULE_INF_List.AddRow(rule("001", "3", "", "新訊息", "DSCAN"));
    r.BuildCheckRules();
    EXPECT_TRUE(r.Rule(1).ShowInList);
    EXPECT_FALSE(r.Rule(1).Ignorable);
    EXPECT_EQ(r.Rule(1).Message, "新訊息");
    EXPECT_EQ(r.Rule(11).Message, "%s與%s互斥") << "a rule missing from the new table keeps its entry";
}

TEST(RefTables, ServerClock) {
    RefTables r;
    int local = 0;
    // The clock gives seconds since midnight. It is captured by reference, so assigning local
    // moves the time the object sees.
    r.SetLocalClock([&] { return local; });
    struct Case {
        const char* what;
        int localAtAnswer;
        const char* stamp;
        int localLater;
        int offset;
        const char* now;
    };
    // The offset is server time minus local time when the answer came: 23:30 against 23:00 gives
    // 1800. Later 23:50 plus 1800 seconds reads 242000, since hours run past 24 while the date
    // stays that of the answer. Below zero a day is added: 00:30 less 3600 seconds is -1800, which
    // becomes 84600, or 233000.
    const Case cases[] = {
        {"same clock", 10 * 3600, "20240102100000", 10 * 3600 + 61, 0, "100101"},
        {"server 30 min ahead, past midnight", 23 * 3600, "20240102233000", 23 * 3600 + 50 * 60, 1800,
         "242000"},
        {"server behind, local clock past midnight", 23 * 3600, "20240102220000", 30 * 60, -3600, "233000"},
        {"zero padding", 0, "20240102000105", 0, 65, "000105"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        local = c.localAtAnswer;
        ASSERT_TRUE(r.SetServerTime(c.stamp));
        EXPECT_EQ(r.FServerDate, std::string(c.stamp).substr(0, 8));
        EXPECT_EQ(r.FServerTimeOffset, c.offset);
        local = c.localLater;
        EXPECT_EQ(r.ServerTimeNow(), c.now);
        EXPECT_EQ(r.ServerTimeStamp(), std::string(c.stamp).substr(0, 8) + c.now);
    }
    // A stamp must be fourteen digits; one digit short or a punctuated date is refused.
    EXPECT_FALSE(r.SetServerTime("2024010210000"));
    EXPECT_FALSE(r.SetServerTime("2024-01-02 10:00"));
}

TEST(WorkParams, BuiltInValuesConversionsAndOverrides) {
    RefTables r;
    auto add = [&](const char* no, const char* content) {
        r.WORK_INF_List.AddRow(std::string("DEMO!@!") + no + "!@!" + content);
    };
    r.BuildWorkParams();
    // A copy, because the next BuildWorkParams overwrites r.Params.
    const WorkParams def = r.Params;
    EXPECT_TRUE(def.Scan.BlankDelete);
    EXPECT_EQ(def.Scan.BlankSize, 3072);
    EXPECT_EQ(def.Scan.ShowMode, 2);
    EXPECT_EQ(def.FILE_COMPRESSION, 50);
    EXPECT_EQ(def.MAX_UPLOAD_SIZE, "10");
    EXPECT_EQ(def.LOCAL_PATH, "");

    // An empty or unusable text does not always bring back the built-in value: an empty blank size
    // gives 0 rather than 3072, and show mode 7 gives 0 rather than 2. Brightness 256 is out of
    // range and becomes 0, while contrast -255 is still accepted. FILE_COMPRESSION and
    // MAX_UPLOAD_SIZE are found in any case, LOCAL_PATH only as spelled.
    add("SCAN_BLANKDEL_USE", "n");
    add("SCAN_BLANKDEL_SIZE", "");
    add("SCAN_DPI", "200");
    add("SCAN_DPI", "");  // a later row overrides; empty gives 300
    add("SCAN_ROTATE_MODE", "1");
    add("SCAN_BRIGHT", "256");
    add("SCAN_CONTRAST", "-255");
    add("SCAN_SHOW_MODE", "7");
    add("SCAN_DESKEW", "y");
    add("file_compression", "75");
    add("Max_Upload_Size", "25");
    add("local_path", "ignored: exact names only");
    add("LOCAL_PATH", "D:\\Scan\\");
    add("DIVPAGEFORMID", "DVDR00010100001,,DVDR00020100001");
    add("CASE_IN_TIME", "15:30:00");
    add("SCAN_HINT", "%s 後收件算次一營業日");
    r.BuildWorkParams();
    const WorkParams& p = r.Params;
    EXPECT_FALSE(p.Scan.BlankDelete);
    EXPECT_EQ(p.Scan.BlankSize, 0);
    EXPECT_EQ(p.Scan.DPI, 300);
    EXPECT_EQ(p.Scan.Rotate, 270);
    EXPECT_EQ(p.Scan.Bright, 0);
    EXPECT_EQ(p.Scan.Contrast, -255);
    EXPECT_EQ(p.Scan.ShowMode, 0);
    EXPECT_TRUE(p.Scan.Deskew);
    EXPECT_EQ(p.FILE_COMPRESSION, 75);
    EXPECT_EQ(p.MAX_UPLOAD_SIZE, "25");
    EXPECT_EQ(p.LOCAL_PATH, "D:\\Scan\\");
    // The empty item between the two commas is dropped.
    EXPECT_EQ(p.DivPageFormIDs(), (std::vector<std::string>{"DVDR00010100001", "DVDR00020100001"}));
    EXPECT_EQ(p.CASE_IN_TIME, "15:30:00");

    // Every load starts again from the built-in values.
    r.WORK_INF_List.Reset(std::string(RefTableHeader(RefTableId::WORK_INF_List)));
    // The previous load had set 75, so getting 50 shows that the old value is gone and not merely
    // kept.
    add("FILE_COMPRESSION", "abc");
    r.BuildWorkParams();
    EXPECT_EQ(r.Params.FILE_COMPRESSION, 50) << "a quality that is no number keeps the built-in value";
    EXPECT_EQ(r.Params.LOCAL_PATH, "");
    EXPECT_TRUE(r.Params.Scan.BlankDelete);
}

}  // namespace
}  // namespace qs
