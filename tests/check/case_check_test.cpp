// The case check: document rules, form validity and page limits, marks
// measured against form templates, the result files, and the anchors of a
// page brought to its form's size.
#include "check/case_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>

#include "check/scan_memo.h"
#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "store/case_files.h"
#include "store/custom_docs.h"
#include "support/atomic_file.h"
#include "support/ini_file.h"
#include "support/list_file.h"
#include "support/test_dir.h"
#include "support/xml_tool.h"
#include "upload/case_package.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Builds small cases on disk, runs the case checker on them and compares the files it leaves
// behind with the expected failures. FillTables supplies the documents, forms and rules, MakeCase
// writes the pages and builds the upload folder, and the checker then reads both, together with
// the form templates a test has written. The checker and its store are created on first use and
// see later changes to the fixture's params and tables, which several tests rely on. `upload`
// points to the case made last, so failures have to be read before the next MakeCase. The
// resolution here ties the pixels of drawn squares to the centimetres in the templates.
constexpr int kDpi = 100;

// The id is cut by position: MAIN00010200001 gives the document MAIN0001, the version 00001 and
// the prefix MAIN, while the 02 in between is the page within the document. An id shorter than ten
// characters would make substr throw. The default size of 10 by 10 cm matches the pages
// WriteMarkPage draws.
std::string FormRow(const std::string& id, const std::string& division, const std::string& anchor,
                    const std::string& maxPage, const std::string& desc, const std::string& height = "10.0",
                    const std::string& width = "10.0") {
    return "W!@!" + id + "!@!" + id.substr(0, 8) + "!@!" + id.substr(10) + "!@!" + id.substr(0, 4) + "!@!" +
           desc + "!@!" + division + "!@!" + anchor + "!@!" + maxPage + "!@!" + height + "!@!" + width +
           "!@!N!@!1";
}

// `onlyRule` (when not 0): the one rule that applies in mode NSCAN.
void FillTables(RefTables& t, const std::string& rule2Show = "1", int onlyRule = 0) {
    // MAIN0001 is declared with 3 pages, the number rule 1 compares with. OLDF0001 ends on
    // 20151231, before the server date set below, so its form is expired for rule 9.
    t.Doc_Inf_List = RefTable::FromLines({
        std::string(RefTableHeader(RefTableId::Doc_Inf_List)),
        "W!@!MAIN0001!@!主文件!@!1!@!00001!@!3!@!!@!!@!N!@!N",
        "W!@!REQD0001!@!必要文件!@!1!@!00001!@!1!@!!@!!@!N!@!N",
        "W!@!EXCL0001!@!排除文件!@!1!@!00001!@!1!@!!@!!@!N!@!N",
        "W!@!MARK0001!@!勾選文件!@!1!@!00001!@!1!@!!@!!@!N!@!N",
        "W!@!RELA0001!@!關聯文件!@!1!@!00001!@!1!@!!@!!@!N!@!N",
        "W!@!OLDF0001!@!舊文件!@!1!@!00001!@!1!@!20100101!@!20151231!@!N!@!N",
    });
    // The MAIN0001 rows are the ones that name scan modes. REQD0001 has an empty page limit and
    // MARK0001 a limit of 2, for rule 10. ANCH0001 alone has anchor code 1 and a size other than
    // 10 by 10, for the anchor test.
    t.FORM_INF_List = RefTable::FromLines({
        std::string(RefTableHeader(RefTableId::FORM_INF_List)),
        FormRow("MAIN00010100001", "NSCAN,ESCAN", "0", "1", "主文件第1頁"),
        FormRow("MAIN00010200001", "NSCAN,ESCAN", "0", "1", "主文件第2頁"),
        FormRow("MAIN00010300001", "NSCAN,ESCAN", "0", "1", "主文件第3頁"),
        FormRow("REQD00010100001", "", "0", "", "必要文件"),
        FormRow("EXCL00010100001", "", "0", "1", "排除文件"),
        FormRow("MARK00010100001", "", "0", "2", "勾選表"),
        FormRow("RELA00010100001", "", "0", "1", "關聯表"),
        FormRow("OLDF00010100001", "", "0", "1", "舊表"),
        FormRow("ANCH00010100001", "", "1", "1", "定位表", "28.0", "18.6"),
    });
    // MAIN0001 requires REQD0001 and RELA0001 and excludes EXCL0001. A test case with the main
    // document therefore needs both required ones, or rule 2 reports them too.
    t.DM_FORM_INF_List = RefTable::FromLines({
        std::string(RefTableHeader(RefTableId::DM_FORM_INF_List)),
        "W!@!MAIN0001!@!00001!@!REQD0001,RELA0001!@!EXCL0001",
    });
    // The text at index n - 1 belongs to rule n, so the order must not change. Each %s is filled
    // from left to right. Rule 1's text has no place for the document number, yet the expected
    // reason begins with MAIN0001: the checker puts it in front.
    const char* messages[] = {"頁數應為%s頁,實際%s頁",
                              "缺少%s",
                              "不可附%s",
                              "%s未勾選",
                              "%s需附%s",
                              "%s不可附%s",
                              "%s需勾選%s",
                              "%s需備註",
                              "表單%s過期",
                              "表單%s超過%s頁",
                              "%s與%s互斥"};
    Lines rules{std::string(RefTableHeader(RefTableId::CHECK_RULE_INF_List))};
    for (int n = 1; n <= 11; ++n) {
        char no[4];
        std::snprintf(no, sizeof no, "%03d", n);
        // With "1" a broken rule becomes a failure of the case; with "2" it goes to the memo file
        // and the case may still pass.
        const std::string show = n == 2 ? rule2Show : "1";
        // Rule 1 is the one that may not be ignored, so the tests see both values of the flag.
        const std::string ignorable = n == 1 ? "2" : "1";
        // A rule switched off stays in the table and just lacks NSCAN among its modes, which also
        // tests that the checker looks at the mode.
        const std::string modes = onlyRule == 0 || onlyRule == n ? "NSCAN,ESCAN" : "DSCAN,ESCAN";
        rules.push_back(std::string("W!@!") + no + "!@!rule!@!" + show + "!@!" + ignorable + "!@!" +
                        messages[n - 1] + "!@!" + modes);
    }
    t.CHECK_RULE_INF_List = RefTable::FromLines(rules);
    // A fixed date keeps the expiry check independent of the day the test runs.
    t.FServerDate = "20250615";
    t.BuildDerivedLists();
}

// A 10 cm square page at 100 dpi with filled 10 × 10 squares at the given
// places (cm from the top-left corner, the square 3 pixels inside).
void WriteMarkPage(const fs::path& file, const std::vector<std::pair<double, double>>& filledAt) {
    // 10 cm at 100 dpi is 10 / 2.54 * 100 = 393.7, rounded to 394 pixels.
    PageGenerator g(394, 394, kDpi, 1);
    for (const auto& [x, y] : filledAt) {
        // For x = 1 cm this is 39 + 3 = 42. A template box from 1.00 to 1.50 cm covers about
        // pixels 39 to 59, so the square from 42 to 52 stays inside it even if an edge is rounded
        // differently.
        const int l = static_cast<int>(std::lround(x / 2.54 * kDpi)) + 3;
        const int t = static_cast<int>(std::lround(y / 2.54 * kDpi)) + 3;
        g.Fill({l, t, l + 10, t + 10});
    }
    saveImage(file, g.page());
}

// Each settype holds one kind of mark rule, and the boxes lie a centimetre apart so that one
// square fills one mark. `need` is satisfied by either of its two marks. The last six characters
// of a coldesc, such as NE0001, do not appear in messages: 必填欄位NE0001 is reported as 必填欄位.
const char* kMarkTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<form>
  <settype1><need coldesc="必填欄位NE0001"><a pixel="50" colxy="1.00,1.00,1.50,1.50"/><b pixel="50" colxy="2.00,1.00,2.50,1.50"/></need></settype1>
  <settype3><cond coldesc="條件勾選CD0001" colxy="1.00,3.00,1.50,3.50" pixel="50"><r relaformid="RELA00010100001" rela_col_name="target" relacoldesc="對應勾選TG0001"/></cond></settype3>
  <settype4><needdoc coldesc="需文件ND0001" colxy="1.00,4.00,1.50,4.50" pixel="50"><r relaformid="REQD0001" relaformname="必要文件"/></needdoc></settype4>
  <settype5><nodoc coldesc="禁文件XD0001" colxy="1.00,5.00,1.50,5.50" pixel="50"><r relaformid="EXCL0001" relaformname="排除文件"/></nodoc></settype5>
  <settype6><memo coldesc="特殊案件SP0001" colxy="1.00,6.00,1.50,6.50" pixel="50"/></settype6>
  <settype7><purpose><m1 pixel="50" colxy="1.00,7.00,1.50,7.50" getvalue="甲"/><m2 pixel="50" colxy="2.00,7.00,2.50,7.50" getvalue="乙"/></purpose></settype7>
  <settype8><single coldesc="單身SG0001" colxy="1.00,8.00,1.50,8.50" pixel="50"><r relaformid="RELA00010100001" rela_col_name="spouse" relacoldesc="配偶SP0002"/></single></settype8>
</form>)";

// The node names are what rela_col_name in the other template refers to: `cond` wants `target`
// filled, while `single` must not occur together with a filled `spouse`.
const char* kRelaTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<form>
  <settype2><target coldesc="對應勾選TG0001"><m pixel="50" colxy="1.00,1.00,1.50,1.50"/></target>
            <spouse coldesc="配偶SP0002"><m pixel="50" colxy="2.00,1.00,2.50,1.50"/></spouse></settype2>
</form>)";

class CheckTest : public ::testing::Test {
  protected:
    // Templates are looked up in a folder named after the work type, hence the W below OMRSITE.
    // The two warehouse parameters are set so that no page counts as an existing image; the test
    // about existing images reverses both.
    CheckTest() {
        work = dir.path() / "work";
        omr = dir.path() / "OMRSITE";
        fs::create_directories(work);
        fs::create_directories(omr / "W");
        params.FMode = "NSCAN";
        params.FModeName = "新件";
        params.FWork_no = "W";
        params.FIs_In_Wh = "N";
        params.FWH_category = "Y";
        FillTables(tables);
    }

    // Created late so that a test can still change params and tables first. MakeCase also comes
    // through here, so the store exists from the first case on.
    StoreOps& Ops() {
        if (!ops) ops = std::make_unique<StoreOps>(work, params, tables);
        return *ops;
    }
    // The same checker serves all cases of a test unless the test resets it. Its first callback
    // fills `log` and its second `trace`, which holds the measured mark counts.
    CaseChecker& Checker() {
        if (!checker)
            checker = std::make_unique<CaseChecker>(
                Ops(), omr, [this](const std::string& l) { log.push_back(l); },
                [this](const std::string& l) { trace.push_back(l); });
        return *checker;
    }

    // A case of document folders holding pages; a page listed in `marks`
    // is a real image with those filled squares, the others a few bytes
    // naming the page past the first 1024 bytes (each has its own digest).
    void MakeCase(const std::string& caseId, const std::vector<std::pair<std::string, Lines>>& folders,
                  const std::map<std::string, std::vector<std::pair<double, double>>>& marks = {}) {
        const fs::path c = work / caseId;
        std::vector<CaseDocEntry> entries;
        for (const auto& [folder, pages] : folders) {
            fs::create_directories(c / folder);
            // S_Attach gets its folder and pages but no entry in the case's document list.
            if (folder != "S_Attach") entries.push_back({folder, 1});
            for (const std::string& p : pages) {
                const auto m = marks.find(p);
                if (m != marks.end())
                    WriteMarkPage(c / folder / p, m->second);
                else
                    writeBytes(c / folder / p, std::string(1024, ' ') + "page " + p);
            }
            WritePageList(c / folder, pages);
        }
        WriteCaseDocList(c, entries);
        // The new case is appended, so earlier cases of the same test stay in the list.
        Lines cases = ReadCaseList(work);
        cases.push_back(caseId);
        WriteCaseList(work, cases);
        // Has to come last, since it works from the pages and lists written above. It numbers the
        // pages through all folders: after five earlier pages, 001_MARK00010100001.tif becomes
        // 006_MARK00010100001.tif.
        upload = BuildUploadDir(Ops(), caseId);
    }

    // Gives the reasons in recorded order, and an empty list when the case has no failures.
    Lines Reasons() const {
        Lines out;
        for (const CheckFailure& f : ReadCheckFailures(upload)) out.push_back(f.Reason);
        return out;
    }

    void WriteTemplate(const std::string& formId, const char* xml) {
        std::ofstream(omr / "W" / (formId + ".xml")) << xml;
    }

    // Members are destroyed in reverse order: the checker before the store it was given, and the
    // temporary folder after everything that works in it.
    test::TempDir dir;
    fs::path work, omr, upload;
    SessionParams params;
    RefTables tables;
    std::unique_ptr<StoreOps> ops;
    std::unique_ptr<CaseChecker> checker;
    Lines log, trace;
};

TEST_F(CheckTest, TwoFailuresGiveCountTwoAndKeysInOrder) {
    MakeCase("C1", {{"MAIN0001", {"001_MAIN00010100001.tif"}}});
    Checker().RecordCheckFailure("C1", "第一", "/u/001.tif", "1,2,3,4@5,6,7,8", "", "", "ANCHOR", "", false,
                                 true, true);
    Checker().RecordCheckFailure("C1", "第二", "", "", "/u/", "1,1,2,2", "", "FRAME", false, false, true);
    // The last argument false means the reason is not a failure: it goes to CheckMemo.dat, the
    // count stays at 2 and no section 3 appears.
    Checker().RecordCheckFailure("C1", "備註而已", "", "", "", "", "", "", false, true, false);

    IniFile ini(upload / "Checkerr.ini");
    EXPECT_EQ(ini.readInteger("OMRCount", "Count"), 2);
    // Sections are numbered from 1 and their keys are compared in written order, so a renamed or
    // moved key fails here. The spelling Ingnore is part of the file format.
    EXPECT_EQ(ini.keys("1"), (Lines{"Reason", "Ingnore", "FileName", "Site", "RelaFileName", "RelaSite",
                                    "Anchor", "RelaAnchor", "Del"}));
    EXPECT_EQ(ini.readString("1", "Reason"), "第一");
    EXPECT_EQ(ini.readString("1", "Ingnore"), "1");
    EXPECT_EQ(ini.readString("1", "Site"), "1,2,3,4@5,6,7,8");
    EXPECT_EQ(ini.readString("2", "Ingnore"), "0");
    EXPECT_EQ(ini.readString("2", "RelaAnchor"), "FRAME");
    EXPECT_EQ(ini.readString("1", "Del"), "0");
    EXPECT_EQ(ini.readString("2", "Del"), "0");
    EXPECT_FALSE(ini.sectionExists("3"));
    EXPECT_EQ(readList(work / "C1" / "CheckMemo.dat"), Lines{"備註而已"});

    // The open failures of every case, for the log.
    ini.writeString("1", "Del", "1");
    // Del = 1 takes the first failure out of the collected text, leaving the second with its CRLF.
    EXPECT_EQ(CollectCheckReasons(Ops()), "第二\r\n");
}

// `reasons` must match in order as well as in content. `customDoc` stands last with a default so
// that rows without a custom document can leave it out.
struct DocumentCase {
    const char* name;
    std::vector<std::pair<std::string, Lines>> folders;
    std::string modeName;
    bool pass;
    Lines reasons;
    std::string customDoc = {};  // the name of a custom document the case has
};

TEST_F(CheckTest, DocumentRules) {
    const DocumentCase cases[] = {
        {"main document with pages 01 and 03 of 3",
         {{"MAIN0001", {"001_MAIN00010100001.tif", "002_MAIN00010300001.tif"}},
          {"REQD0001", {"001_REQD00010100001.tif"}},
          {"RELA0001", {"001_RELA00010100001.tif"}}},
         "新件",
         false,
         {"MAIN0001頁數應為3頁,實際2頁"}},
        {"required document missing, excluded one present",
         {{"MAIN0001", {"001_MAIN00010100001.tif", "002_MAIN00010200001.tif", "003_MAIN00010300001.tif"}},
          {"RELA0001", {"001_RELA00010100001.tif"}},
          {"EXCL0001", {"001_EXCL00010100001.tif"}}},
         "新件",
         false,
         {"缺少必要文件", "不可附排除文件"}},
        {"no main form: document rules skipped, validity still checked",
         {{"EXCL0001", {"001_EXCL00010100001.tif"}}, {"OLDF0001", {"001_OLDF00010100001.tif"}}},
         "新件",
         false,
         {"表單舊表過期"}},
        {"more pages than the form allows; an empty limit allows 9999",
         {{"MARK0001", {"001_MARK00010100001.tif", "002_MARK00010100001.tif", "003_MARK00010100001.tif"}},
          {"REQD0001", {"001_REQD00010100001.tif", "002_REQD00010100001.tif"}}},
         "新件",
         false,
         {"表單勾選表超過2頁"}},
        {"a custom document's form is valid without a row of its own",
         {{"ZZZZZ001", {"001_ZZZZZ001010101A.tif"}}, {"MARK0001", {"001_MARK00010100001.tif"}}},
         "新件",
         true,
         {},
         "自訂文件"},
        {"no page limit for a changed case",
         {{"MARK0001", {"001_MARK00010100001.tif", "002_MARK00010100001.tif", "003_MARK00010100001.tif"}}},
         "異動件",
         true,
         {}},
    };
    int n = 0;
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The checker from the first pass is still in use, so this change must reach it through
        // the params it shares with the fixture.
        params.FModeName = c.modeName;
        const std::string caseId = "K" + std::to_string(++n);
        if (!c.customDoc.empty()) {
            fs::create_directories(work / caseId);
            // The document has to be registered before the case is checked. The returned number is
            // verified because the row's folder and page names are written for ZZZZZ001.
            ASSERT_EQ(AddCustomDoc(work / caseId, c.customDoc, "ZZZZZ"), "ZZZZZ001");
        }
        MakeCase(caseId, c.folders);
        EXPECT_EQ(Checker().CheckCase(caseId), c.pass);
        EXPECT_EQ(Reasons(), c.reasons);
    }
}

// Every record field of a failure, the upload folder written as "U/".
std::string Record(const CheckFailure& f, const fs::path& upload) {
    // Replaces the temporary folder's path, which differs on every run, so that records compare
    // with fixed text. Only a leading match is replaced; an empty name stays empty.
    auto rel = [&](const std::string& file) {
        const std::string u = upload.string();
        return file.rfind(u, 0) == 0 ? "U" + file.substr(u.size()) : file;
    };
    // Empty fields keep their separators, so a value that ends up in the wrong field changes the
    // record.
    return f.Reason + "|" + rel(f.FileName) + "|" + f.Site + "|" + rel(f.RelaFileName) + "|" + f.RelaSite +
           "|" + f.Anchor + "|" + f.RelaAnchor + "|" + (f.Ignorable ? "1" : "0");
}

// One case that breaks every rule, checked with all rules applying and with
// each rule applying alone: a rule reports exactly its own failures, in the
// fixed order, whatever the others do.
TEST_F(CheckTest, EachRuleReportsItsOwnFailures) {
    WriteTemplate("MARK00010100001", kMarkTemplate);
    WriteTemplate("RELA00010100001", kRelaTemplate);
    // Filled: cond, needdoc, nodoc, memo, single; on the related form "spouse".
    MakeCase(
        "C1",
        {{"MAIN0001", {"001_MAIN00010100001.tif", "002_MAIN00010300001.tif"}},
         {"RELA0001", {"001_RELA00010100001.tif"}},
         {"EXCL0001", {"001_EXCL00010100001.tif"}},
         {"OLDF0001", {"001_OLDF00010100001.tif"}},
         {"MARK0001", {"001_MARK00010100001.tif", "002_MARK00010100001.tif", "003_MARK00010100001.tif"}}},
        {{"001_MARK00010100001.tif", {{1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 8}}},
         {"001_RELA00010100001.tif", {{2, 1}}}});
    // Listed in the order the checker reports, not by rule number: document rules first, then form
    // expiry and page limit, then the marks. The page names start with 006 and 003 because five
    // pages precede the MARK0001 folder and two precede RELA0001. An unfilled `need` reports all
    // its boxes, joined by @.
    const std::pair<int, std::string> records[] = {
        {1, "MAIN0001頁數應為3頁,實際2頁|||||||0"},
        {2, "缺少必要文件|||||||1"},
        {3, "不可附排除文件|||||||1"},
        {9, "表單舊表過期|||||||1"},
        {10, "表單勾選表超過2頁|||||||1"},
        {4, "必填欄位未勾選|U/006_MARK00010100001.tif|1.00,1.00,1.50,1.50@2.00,1.00,2.50,1.50|||NONE||1"},
        {7,
         "條件勾選需勾選對應勾選|U/006_MARK00010100001.tif|1.00,3.00,1.50,3.50|U/"
         "003_RELA00010100001.tif|1.00,1.00,1.50,1.50|NONE|NONE|1"},
        {11,
         "單身與配偶互斥|U/006_MARK00010100001.tif|1.00,8.00,1.50,8.50|U/003_RELA00010100001.tif|2.00,1.00,"
         "2.50,1.50|NONE|NONE|1"},
        {5, "需文件需附必要文件|U/006_MARK00010100001.tif|1.00,4.00,1.50,4.50|||NONE||1"},
        {6, "禁文件不可附排除文件|U/006_MARK00010100001.tif|1.00,5.00,1.50,5.50|||NONE||1"},
        {8, "特殊案件需備註|U/006_MARK00010100001.tif|1.00,6.00,1.50,6.50|||NONE||1"},
    };
    for (int only = 0; only <= 11; ++only) {
        SCOPED_TRACE(only);
        // The same case is checked twelve times. Each pass refills the tables and relies on
        // CheckCase dropping the previous pass's failures.
        FillTables(tables, "1", only);
        Lines expected;
        // Filtering keeps the list's order, so the run with all rules and the single runs share
        // one set of expectations.
        for (const auto& [rule, record] : records)
            if (only == 0 || only == rule) expected.push_back(record);
        EXPECT_FALSE(Checker().CheckCase("C1"));
        Lines got;
        for (const CheckFailure& f : ReadCheckFailures(upload)) got.push_back(Record(f, upload));
        EXPECT_EQ(got, expected);
    }
}

// The same forms with every rule satisfied: marks filled where required,
// related marks present, required documents there, a scan memo written.
TEST_F(CheckTest, ACaseKeepingEveryRulePasses) {
    WriteTemplate("MARK00010100001", kMarkTemplate);
    WriteTemplate("RELA00010100001", kRelaTemplate);
    MakeCase("C1",
             {{"MAIN0001", {"001_MAIN00010100001.tif", "002_MAIN00010200001.tif", "003_MAIN00010300001.tif"}},
              {"REQD0001", {"001_REQD00010100001.tif"}},
              {"RELA0001", {"001_RELA00010100001.tif"}},
              {"MARK0001", {"001_MARK00010100001.tif"}}},
             {{"001_MARK00010100001.tif", {{1, 1}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 8}}},
              {"001_RELA00010100001.tif", {{1, 1}}}});
    // The memo mark is filled, so without this file rule 8 would report it. The scan memo is
    // separate from CheckMemo.dat, which must not appear.
    WriteScanMemo(work / "C1", {"急件"});
    EXPECT_TRUE(Checker().CheckCase("C1"));
    EXPECT_EQ(Reasons(), Lines{});
    EXPECT_FALSE(fs::exists(work / "C1" / "CheckMemo.dat"));
}

// Pages that came from the server with the case are left out of the main
// document's page count, the excluded documents, the page limit and the
// marks; they still count as documents the case has.
TEST_F(CheckTest, ExistingImagesAreLeftOutOfThePageRules) {
    // Together these two values switch on the treatment of existing images; the fixture's defaults
    // are the opposite.
    params.FWH_category = "N";
    params.FIs_In_Wh = "Y";
    WriteTemplate("MARK00010100001",
                  "<form><settype1><f coldesc=\"必填欄位NE0001\"><a pixel=\"50\" "
                  "colxy=\"1.00,1.00,1.50,1.50\"/></f></settype1></form>");
    const std::vector<std::pair<std::string, Lines>> folders{
        {"MAIN0001", {"001_MAIN00010100001.tif", "002_MAIN00010200001.tif", "003_MAIN00010300001.tif"}},
        {"REQD0001", {"001_REQD00010100001.tif"}},
        {"RELA0001", {"001_RELA00010100001.tif"}},
        {"EXCL0001", {"001_EXCL00010100001.tif"}},
        {"MARK0001", {"001_MARK00010100001.tif", "002_MARK00010100001.tif", "003_MARK00010100001.tif"}}};
    // Each entry silences or triggers one rule: without main page 2 only two of three pages count,
    // the excluded document is overlooked, and one new MARK0001 page remains within the limit of
    // 2. REQD0001 must still count as present, or rule 2 would report it.
    const std::set<std::string> existing{"002_MAIN00010200001.tif", "001_REQD00010100001.tif",
                                         "001_EXCL00010100001.tif", "001_MARK00010100001.tif",
                                         "002_MARK00010100001.tif"};
    // Of the form with marks only the new page has its mark filled.
    MakeCase("C1", folders, {{"003_MARK00010100001.tif", {{1.0, 1.0}}}});
    // Existing pages are recognised by content, not by name, so the digests are taken after
    // MakeCase has written the files. The filler gives every page different bytes, so no digest
    // matches a second page.
    std::vector<std::string> digests;
    for (const auto& [folder, pages] : folders)
        for (const std::string& page : pages)
            if (existing.count(page)) digests.push_back(PageDigest(work / "C1" / folder / page));
    Ops().SetExistImgList(digests);

    EXPECT_FALSE(Checker().CheckCase("C1"));
    EXPECT_EQ(Reasons(), Lines{"MAIN0001頁數應為3頁,實際2頁"});
}

TEST_F(CheckTest, RuleShownOnlyInTheMemoLetsTheCasePass) {
    // Rule 2 is set to memo only, and the case below lacks REQD0001.
    FillTables(tables, "2");
    MakeCase("C1",
             {{"MAIN0001", {"001_MAIN00010100001.tif", "002_MAIN00010200001.tif", "003_MAIN00010300001.tif"}},
              {"RELA0001", {"001_RELA00010100001.tif"}}});
    EXPECT_TRUE(Checker().CheckCase("C1"));
    EXPECT_FALSE(fs::exists(upload / "Checkerr.ini"));
    EXPECT_EQ(readList(work / "C1" / "CheckMemo.dat"), Lines{"缺少必要文件"});

    // The next check starts from a clean result.
    writeList(upload / "OMRCheckOk.dat", {"Y"});
    FillTables(tables);
    EXPECT_FALSE(Checker().CheckCase("C1"));
    EXPECT_FALSE(fs::exists(work / "C1" / "CheckMemo.dat"));
    EXPECT_FALSE(fs::exists(upload / "OMRCheckOk.dat"));
    EXPECT_EQ(Reasons(), Lines{"缺少必要文件"});
}

// Folders with copy numbers: the first folder with a number sets the
// reference; a folder with another number ends the search for a page,
// folders without a number are always searched.
TEST_F(CheckTest, MainPagesAcrossCopyFolders) {
    MakeCase("C1", {{"MAIN0001(1)", {"001_MAIN00010100001.tif"}},
                    {"MAIN0001(2)", {"001_MAIN00010200001.tif"}},
                    {"MAIN0001", {"001_MAIN00010300001.tif"}}});
    // Page 1 is found in copy 1, which sets the reference. The searches for pages 2 and 3 stop at
    // copy 2, so neither that folder's page nor the one in the unnumbered folder after it is
    // counted.
    EXPECT_EQ(Checker().CountMainFormPages("C1", "MAIN0001", "00001", 3), 1);

    MakeCase("C2", {{"MAIN0001", {"001_MAIN00010200001.tif"}},
                    {"MAIN0001(1)", {"001_MAIN00010100001.tif", "002_MAIN00010300001.tif"}}});
    // The unnumbered folder supplies page 2 and sets no reference, so copy 1 is still searched and
    // supplies pages 1 and 3.
    EXPECT_EQ(Checker().CountMainFormPages("C2", "MAIN0001", "00001", 3), 3);
}

TEST_F(CheckTest, MarkCountEqualToThresholdIsNotFilled) {
    // One 10 × 10 square: 100 dark pixels inside the mark.
    for (const auto& [pixel, reported] : {std::pair{80, true}, std::pair{79, false}}) {
        SCOPED_TRACE(pixel);
        WriteTemplate("MARK00010100001",
                      ("<form><settype1><f coldesc=\"必填欄位NE0001\"><a pixel=\"" + std::to_string(pixel) +
                       "\" colxy=\"1.00,1.00,1.50,1.50\"/></f></settype1></form>")
                          .c_str());
        const std::string caseId = "P" + std::to_string(pixel);
        MakeCase(caseId, {{"MARK0001", {"001_MARK00010100001.tif"}}},
                 {{"001_MARK00010100001.tif", {{1.0, 1.0}}}});
        // The template has changed under the same form id, so a new checker is made for each value
        // and nothing read earlier can carry over.
        checker.reset();
        // A pixel value of 80 sets the limit at 100 dots, as the trace line below shows, and 100
        // dark pixels do not exceed it, so the mark counts as empty. With 79 the limit is lower
        // and the same square counts as filled.
        EXPECT_EQ(Checker().CheckCase(caseId), !reported);
        EXPECT_EQ(Reasons(), reported ? Lines{"必填欄位未勾選"} : Lines{});
    }
    EXPECT_NE(std::find(trace.begin(), trace.end(), "f 必填欄位   圖像實際點數=100 設定點數=100"),
              trace.end());
}

TEST_F(CheckTest, TemplateRulesOnMarkedForms) {
    WriteTemplate("MARK00010100001", kMarkTemplate);
    WriteTemplate("RELA00010100001", kRelaTemplate);
    // need.b, cond, needdoc, nodoc, memo, purpose.m2 and single are filled;
    // on the related form only "spouse".
    const std::vector<std::pair<double, double>> marked{{2, 1}, {1, 3}, {1, 4}, {1, 5},
                                                        {1, 6}, {2, 7}, {1, 8}};
    // Without a MAIN0001 page the document rules stay silent, so the five failures come from the
    // marks alone. `need` reports nothing because its second mark is filled.
    MakeCase("C1",
             {{"MARK0001", {"001_MARK00010100001.tif"}},
              {"RELA0001", {"001_RELA00010100001.tif"}},
              {"EXCL0001", {"001_EXCL00010100001.tif"}}},
             {{"001_MARK00010100001.tif", marked}, {"001_RELA00010100001.tif", {{2, 1}}}});
    EXPECT_FALSE(Checker().CheckCase("C1"));
    const std::vector<CheckFailure> f = ReadCheckFailures(upload);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].Reason, "條件勾選需勾選對應勾選");
    EXPECT_EQ(f[0].FileName, (upload / "001_MARK00010100001.tif").string());
    EXPECT_EQ(f[0].Site, "1.00,3.00,1.50,3.50");
    EXPECT_EQ(f[0].RelaFileName, (upload / "002_RELA00010100001.tif").string());
    // The box of the unfilled `target`, the mark that should have been there, not that of the
    // filled `spouse`.
    EXPECT_EQ(f[0].RelaSite, "1.00,1.00,1.50,1.50");
    EXPECT_EQ(f[0].Anchor, "NONE");
    EXPECT_EQ(f[0].RelaAnchor, "NONE");
    EXPECT_EQ(f[1].Reason, "單身與配偶互斥");
    EXPECT_EQ(f[2].Reason, "需文件需附必要文件");
    EXPECT_EQ(f[3].Reason, "禁文件不可附排除文件");
    EXPECT_EQ(f[4].Reason, "特殊案件需備註");
    TXMLTool values;
    ASSERT_TRUE(values.LoadFromFile(work / "C1" / "GetValue.xml"));
    // The value saved is the getvalue of the filled mark, here m2. It is written to the case
    // folder, not the upload folder.
    EXPECT_EQ(values.FindNode("/content/purpose/@savevalue").value(), "乙");
}

TEST_F(CheckTest, MissingRelatedPageAndTemplate) {
    WriteTemplate("MARK00010100001", kMarkTemplate);
    const std::vector<std::pair<double, double>> marked{{1, 1}, {1, 3}};
    // No related page at all.
    MakeCase("C1", {{"MARK0001", {"001_MARK00010100001.tif"}}}, {{"001_MARK00010100001.tif", marked}});
    EXPECT_FALSE(Checker().CheckCase("C1"));
    std::vector<CheckFailure> f = ReadCheckFailures(upload);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].Reason, "條件勾選需勾選對應勾選(未附關聯表)");
    // With no page to point at, the record names the upload folder itself with a trailing slash,
    // and the site stays empty.
    EXPECT_EQ(f[0].RelaFileName, (upload / "").string());
    EXPECT_EQ(f[0].RelaSite, "");

    // The related page is there but its form has no template.
    MakeCase("C2", {{"MARK0001", {"001_MARK00010100001.tif"}}, {"RELA0001", {"001_RELA00010100001.tif"}}},
             {{"001_MARK00010100001.tif", marked}, {"001_RELA00010100001.tif", {}}});
    // The related form's boxes are known only from its template, so without one the target cannot
    // be measured and the reason gets another ending.
    EXPECT_FALSE(Checker().CheckCase("C2"));
    f = ReadCheckFailures(upload);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].Reason, "條件勾選需勾選對應勾選(未定位)");

    // A form without a template is not checked against marks at all.
    fs::remove(omr / "W" / "MARK00010100001.xml");
    // This page is blank, so its required mark would be reported if the template were still
    // applied.
    MakeCase("C3", {{"MARK0001", {"001_MARK00010100001.tif"}}}, {{"001_MARK00010100001.tif", {}}});
    EXPECT_TRUE(Checker().CheckCase("C3"));
}

TEST_F(CheckTest, ScanMemoAndSkippedTemplateChecks) {
    WriteTemplate("MARK00010100001", kMarkTemplate);
    const std::vector<std::pair<double, double>> marked{{1, 1}, {1, 6}};
    MakeCase("C1", {{"MARK0001", {"001_MARK00010100001.tif"}}}, {{"001_MARK00010100001.tif", marked}});
    EXPECT_FALSE(Checker().CheckCase("C1"));
    EXPECT_EQ(Reasons(), Lines{"特殊案件需備註"});
    // The comma has to survive in the file and the blank line must do no harm; the same case then
    // passes.
    WriteScanMemo(work / "C1", {"急件,請優先處理", ""});
    EXPECT_TRUE(Checker().CheckCase("C1"));

    // Work type VOD skips the marks of cases whose ninth character is 3 or 4.
    params.FWork_no = "VOD";
    fs::create_directories(omr / "VOD");
    // VOD needs its own copy of the template, otherwise both cases below would pass for lack of
    // one and the exemption would go untested.
    fs::copy_file(omr / "W" / "MARK00010100001.xml", omr / "VOD" / "MARK00010100001.xml");
    MakeCase("ABCDEFGH3X", {{"MARK0001", {"001_MARK00010100001.tif"}}}, {{"001_MARK00010100001.tif", {}}});
    EXPECT_TRUE(Checker().CheckCase("ABCDEFGH3X"));
    MakeCase("ABCDEFGH5X", {{"MARK0001", {"001_MARK00010100001.tif"}}}, {{"001_MARK00010100001.tif", {}}});
    EXPECT_FALSE(Checker().CheckCase("ABCDEFGH5X"));
    EXPECT_EQ(Reasons(), Lines{"必填欄位未勾選"});
}

TEST(TemplateChecksTest, OnlyVodCasesOfKindThreeOrFourAreExempt) {
    // ABCDEFGH4 ends exactly at the ninth character and is exempt. ABCDEFG3 has only eight, so its
    // 3 does not count and the checks apply.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"VOD", "ABCDEFGH3X", false}, {"VOD", "ABCDEFGH4", false}, {"VOD", "ABCDEFGH5X", true},
        {"VOD", "ABCDEFG3", true},    {"W", "ABCDEFGH3X", true},
    };
    for (const auto& [workNo, caseId, apply] : cases)
        EXPECT_EQ(TemplateChecksApply(workNo, caseId), apply) << workNo << " " << caseId;
}

TEST_F(CheckTest, PageAnchorResizesOrReportsMissingAnchors) {
    FormPageOptions o;
    o.dpi = kDpi;
    o.formId = "";
    o.text = false;
    o.anchors = FormAnchors::Anchor;
    const PageImage anchored = MakeFormPage(o);
    o.anchors = FormAnchors::None;
    const PageImage plain = MakeFormPage(o);
    MakeCase("C1", {{"ANCH0001", {"001_ANCH00010100001.tif", "002_ANCH00010100001.tif"}}});
    // The real images replace the filler in the upload folder only, because CheckPageAnchor reads
    // and rewrites the page there.
    saveImage(upload / "001_ANCH00010100001.tif", anchored);
    saveImage(upload / "002_ANCH00010100001.tif", plain);

    Checker().CheckPageAnchor("C1", "001_ANCH00010100001.tif");
    const Lines resized = readList(upload / "ReSize.dat");
    ASSERT_EQ(resized.size(), 1u);
    // Only the fixed start of the record is compared: file name, old height and width, and the
    // beginning of the change. The changes themselves depend on where the anchors are found.
    EXPECT_EQ(resized[0].rfind("001_ANCH00010100001.tif,原長1169,原寬827,長變動", 0), 0u) << resized[0];
    EXPECT_NE(resized[0].find('\b'), std::string::npos);
    EXPECT_GT(loadImage(upload / "001_ANCH00010100001.tif").height(), 1169);
    EXPECT_GT(Checker().FAnchorPoints.topLeft.x, 0);

    Checker().CheckPageAnchor("C1", "002_ANCH00010100001.tif");
    // A page without anchors is recorded with the anchor kind that was looked for and keeps its
    // size, as the next check shows.
    EXPECT_EQ(readList(upload / "AnchorError.dat"),
              Lines{"002_ANCH00010100001.tif-->ANCHOR anchor not found"});
    EXPECT_EQ(loadImage(upload / "002_ANCH00010100001.tif").height(), 1169);
}

TEST(ScanMemoTest, PhrasesByTypeAndMemoText) {
    RefTables t;
    t.MEMO_INF_List = RefTable::FromLines({std::string(RefTableHeader(RefTableId::MEMO_INF_List)),
                                           "W!@!01!@!簽名不清!@!補正事項", "W!@!02!@!急件!@!一般備註",
                                           "W!@!01!@!缺章!@!補正事項"});
    const std::vector<MemoPhraseGroup> groups = MemoPhrases(t);
    // Phrases are grouped by type name in order of first appearance: rows 1 and 3 share a group
    // although another type stands between them.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].typeName, "補正事項");
    EXPECT_EQ(groups[0].phrases, (Lines{"簽名不清", "缺章"}));
    ScanMemoModel m(groups, {"舊備註"});
    EXPECT_TRUE(m.AddPhrase(1, 0));
    // Adding a phrase already in the memo still returns true; false is kept for positions that do
    // not exist, such as group 2 of two.
    EXPECT_TRUE(m.AddPhrase(1, 0));  // already there: not twice
    EXPECT_FALSE(m.AddPhrase(2, 0));
    EXPECT_EQ(m.Text(), "舊備註\n急件");

    test::TempDir d;
    // Lines with nothing but blanks count as no memo, so no file is created.
    WriteScanMemo(d.path(), {"  ", ""});
    EXPECT_FALSE(HasScanMemo(d.path()));
    EXPECT_FALSE(fs::exists(d.path() / "ScanMemo.dat"));
    // Both line endings are accepted, and the final newline does not add an empty third line.
    m.SetText("第一行\r\n第二行\n");
    WriteScanMemo(d.path(), m.Lines());
    EXPECT_TRUE(HasScanMemo(d.path()));
    EXPECT_EQ(ReadScanMemo(d.path()), (Lines{"第一行", "第二行"}));
}

}  // namespace
}  // namespace qs::test
