// Old case reuse: the records of FOldCaseInfo, the documents an old case
// offers, the renumbered authorisation form, the window's model and the copy
// into the current case.
#include <gtest/gtest.h>

#include "auxiliary/old_case_info.h"
#include "auxiliary/old_case_reuse.h"
#include "settings/operator.h"
#include "store/custom_docs.h"
#include "store/store_fixture.h"
#include "store/use_case.h"
#include "support/ini_file.h"
#include "support/list_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;

void writeUtf8(const fs::path& file, const Lines& lines) {
    writeList(file, lines, FileEncoding::Utf8);
}

// An old case in the flat layout: A0000001 and its copy A0000001(2),
// IDCP0001 (copies allowed), a custom document ZZZZZ001 "其他" (its name
// line marked "*" before the DocNo, as the packaging writes it), the
// warehouse document WHDC0001 and an attachment.
void writeOldCase(const fs::path& dir) {
    fs::create_directories(dir);
    const Lines pages{"001_A000000101000A1.tif",
                      "002_A000000102000A1.tif",
                      "003_A000000101000A1.tif",
                      "004_IDCP00010100001.tif",
                      "005_ZZZZZ0010100001.jpg",
                      "006_WHDC00010100001.tif",
                      "007.tif"};
    const Lines dirs{"A0000001", "A0000001", "A0000001(2)", "IDCP0001", "ZZZZZ001", "WHDC0001", "Attach"};
    for (const auto& p : pages) test::writeBytes(dir / p, "old " + p);
    writeUtf8(dir / "Context.dat", pages);
    writeUtf8(dir / "DocDir.dat", dirs);
    writeUtf8(dir / "CaseDocNo.dat",
              {"A0000001", "A0000001(2)", "IDCP0001", "ZZZZZ001", "WHDC0001", "Attach", "EMPT0001"});
    writeUtf8(dir / "CaseDocNo_Copies.dat", {"1", "1", "3", "1", "1", "1", "1"});
    writeUtf8(dir / "DocNo_Name.dat", {"A0000001_甲文件*", "IDCP0001_身分證影本", "*ZZZZZ001_其他",
                                       "WHDC0001_倉儲文件", "EMPT0001_空文件"});
}

TEST(OldCaseRecords, FieldsAndCopiesGiven) {
    const auto r =
        ParseOldCaseInfo("C001@#,2024@#,VOD@#,y@#,D1@#,V1@#,A0000001[2]@#,其他[3]\tC002@#,2023@#,LN");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].caseNo, "C001");
    EXPECT_EQ(r[0].workType, "VOD");
    EXPECT_EQ(r[0].data, "D1");
    EXPECT_EQ(r[0].verify, "V1");
    EXPECT_EQ(r[0].CopiesGiven("A0000001"), 2);
    EXPECT_EQ(r[0].CopiesGiven("其他"), 3);
    EXPECT_EQ(r[0].CopiesGiven("A000000"), 0);
    EXPECT_EQ(r[1].caseNo, "C002");
    EXPECT_EQ(r[1].verify, "");  // short record: missing fields are empty
    EXPECT_TRUE(ParseOldCaseInfo("").empty());
}

class OldCaseTest : public test::StoreTest {
  protected:
    OldCaseTest() {
        AddCase("NEW1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
        oldDir = CaseDir("NEW1") / "C001";
        writeOldCase(oldDir);
    }
    fs::path oldDir;
};

TEST_F(OldCaseTest, OfferedDocumentsFollowTheReuseMarkAndTheWarehouseSwitch) {
    // A0000001(2) was reused by another case already; its first copy still is offered.
    IniFile(oldDir / "UseCase.ini").writeString("A0000001(2)", "TO_CASEID", "OTHER");
    auto texts = [&](const std::string& inWh) {
        Lines out;
        for (const auto& i : ListOldCaseDocs(oldDir, inWh, {"WHDC0001"})) out.push_back(i.Text());
        return out;
    };
    EXPECT_EQ(texts("N"), (Lines{"A0000001{甲文件}-2", "IDCP0001{身分證影本}-1"}));
    EXPECT_EQ(texts("Y"), (Lines{"ZZZZZ001{其他}-1", "WHDC0001{倉儲文件}-1"}));
    EXPECT_EQ(texts(""), (Lines{"A0000001{甲文件}-2", "IDCP0001{身分證影本}-1", "ZZZZZ001{其他}-1",
                                "WHDC0001{倉儲文件}-1"}));
}

TEST_F(OldCaseTest, TheOldAuthorisationFormIsRenumberedBeforeTheListIsBuilt) {
    const fs::path d = CaseDir("NEW1") / "C002";
    fs::create_directories(d);
    test::writeBytes(d / "001_10000001011112A.tif", "auth");
    test::writeBytes(d / "002_A000000101000A1.tif", "a");
    writeUtf8(d / "Context.dat", {"001_10000001011112A.tif", "002_A000000101000A1.tif"});
    writeUtf8(d / "DocDir.dat", {"10000001", "A0000001"});
    writeUtf8(d / "CaseDocNo.dat", {"10000001", "A0000001"});
    writeUtf8(d / "DocNo_Name.dat", {"10000001_舊授權書", "A0000001_甲文件"});
    writeUtf8(d / "FormCode_Name.dat", {"10000001011112A_舊授權書", "A000000101000A1_甲"});

    EXPECT_EQ(RenumberAuthorisationForm(d), 1);
    EXPECT_TRUE(fs::exists(d / "001_11000001011112A.tif"));
    EXPECT_FALSE(fs::exists(d / "001_10000001011112A.tif"));
    EXPECT_EQ(readList(d / "Context.dat", "UTF-8"),
              (Lines{"001_11000001011112A.tif", "002_A000000101000A1.tif"}));
    EXPECT_EQ(readList(d / "DocDir.dat", "UTF-8"), (Lines{"11000001", "A0000001"}));
    EXPECT_EQ(readList(d / "CaseDocNo.dat", "UTF-8"), (Lines{"11000001", "A0000001"}));
    EXPECT_EQ(readList(d / "DocNo_Name.dat", "UTF-8"), (Lines{"11000001_授權轉帳約定書", "A0000001_甲文件"}));
    EXPECT_EQ(readList(d / "FormCode_Name.dat", "UTF-8"),
              (Lines{"11000001011112A_授權轉帳約定書", "A000000101000A1_甲"}));
    EXPECT_EQ(ListOldCaseDocs(d, "N", {}).front().Text(), "11000001{授權轉帳約定書}-1");
}

// Records what the model shows.
class RecordingOperator : public Operator {
  public:
    void message(const std::string& text) override { messages.push_back(text); }
    ConfirmAnswer confirm(const std::string&) override { return ConfirmAnswer::Cancel; }
    bool input(const std::string&, const std::string&, std::string&) override { return false; }
    std::vector<std::string> openFiles(const std::string&, const std::string&) override { return {}; }
    void showWait(const std::string& text) override { waits.push_back(text); }
    void setWaitProgress(int, int) override {}
    void hideWait() override {}
    void pump() override {}
    Lines messages, waits;
};

TEST_F(OldCaseTest, WindowModelLoadsOnceChecksCopiesTogetherAndNeedsAChoice) {
    RecordingOperator op;
    int downloads = 0;
    bool fail = true;
    TOldCaseInfoModel::Inputs in{CaseDir("NEW1"),
                                 "NEW1",
                                 "C001@#,2024@#,LN@#,N@#,D@#,V\tC003@#,2024@#,LN@#,N@#,D@#,V",
                                 {"WHDC0001"},
                                 "N"};
    TOldCaseInfoModel m(in, op, [&](const fs::path& target, const OldCaseRecord& r, std::string& error) {
        ++downloads;
        EXPECT_EQ(target, CaseDir("NEW1") / r.caseNo);
        error = "錯誤代碼:-1 refused";
        return !fail;
    });
    ASSERT_EQ(m.Records().size(), 2u);

    m.LoadBtClick();  // nothing selected
    EXPECT_EQ(op.messages, Lines{"尚未選擇簽報書編號"});
    EXPECT_EQ(m.CurrentPage(), TOldCaseInfoModel::Page::CaseInfo);

    // C003 is not there yet: a failed download leaves "View" with no items.
    m.SelectRecord(1);
    m.LoadBtClick();
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(op.waits, Lines{"影像下載中"});
    EXPECT_EQ(op.messages.back(), "C003載入異動影像時,網路發生錯誤\n錯誤代碼:-1 refused");
    EXPECT_EQ(m.CurrentPage(), TOldCaseInfoModel::Page::View);
    EXPECT_TRUE(m.Items().empty());
    EXPECT_FALSE(m.ExitBtClick());  // back to CaseInfo
    EXPECT_EQ(m.CurrentPage(), TOldCaseInfoModel::Page::CaseInfo);

    // C001 is already downloaded (its Context.dat exists): no request.
    m.SelectRecord(0);
    m.LoadBtClick();
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(m.CaseListCaption(), "編號C001可引用文件");
    ASSERT_EQ(m.Items().size(), 3u);  // A0000001, A0000001(2), IDCP0001

    EXPECT_FALSE(m.ImportBtClick());
    EXPECT_EQ(op.messages.back(), "尚未選擇要引入的文件");

    m.ClickItem(0, true);  // A0000001 checks its copy A0000001(2) too
    EXPECT_TRUE(m.Items()[0].checked);
    EXPECT_TRUE(m.Items()[1].checked);
    EXPECT_FALSE(m.Items()[2].checked);
    EXPECT_EQ(m.Thumbnails(), (std::vector<fs::path>{oldDir / "001_A000000101000A1.tif",
                                                     oldDir / "002_A000000102000A1.tif"}));
    ASSERT_TRUE(m.ImportBtClick());
    ASSERT_EQ(m.Chosen().size(), 2u);
    EXPECT_EQ(m.Chosen()[1].folder, "A0000001(2)");
    EXPECT_EQ(m.Chosen()[1].name, "甲文件");
    EXPECT_TRUE(m.ExitBtClick() == false);  // "離開" on View goes back, not out
    EXPECT_TRUE(m.ExitBtClick());
}

TEST_F(OldCaseTest, ReuseCopiesPagesAndRecordsTheLinkOnBothSides) {
    const OldCaseRecord record = ParseOldCaseInfo("C001@#,2024@#,LN@#,N@#,D@#,V").front();
    // APPL0001 exists in the current case already: it is filled further.
    writeUtf8(oldDir / "Context.dat",
              {"001_A000000101000A1.tif", "002_A000000102000A1.tif", "003_A000000101000A1.tif",
               "004_IDCP00010100001.tif", "005_ZZZZZ0010100001.jpg", "006_APPL00010200001.tif"});
    test::writeBytes(oldDir / "006_APPL00010200001.tif", "old appl");
    writeUtf8(oldDir / "DocDir.dat",
              {"A0000001", "A0000001", "A0000001(2)", "IDCP0001", "ZZZZZ001", "APPL0001"});
    writeUtf8(oldDir / "CaseDocNo.dat", {"A0000001", "A0000001(2)", "IDCP0001", "ZZZZZ001", "APPL0001"});
    writeUtf8(oldDir / "CaseDocNo_Copies.dat", {"1", "1", "3", "1", "1"});
    AddCustomDoc(CaseDir("NEW1"), "舊的", CustomDocPrefix(params));  // ZZZZZ001 is taken in the new case

    const ReuseOutcome done =
        ReuseOldCaseDocs(Ops(), "NEW1", oldDir, record,
                         {{"IDCP0001", "身分證影本"}, {"ZZZZZ001", "其他"}, {"APPL0001", "申請書"}});
    EXPECT_EQ(done.pages, 3);
    const fs::path nc = CaseDir("NEW1");
    ASSERT_EQ(done.folders.size(), 3u);
    // A divided document gets its next copy folder with the old copies.
    EXPECT_EQ(done.folders[0], "IDCP0001(1)");
    EXPECT_EQ(ReadPageList(nc / "IDCP0001(1)"), Lines{"001_IDCP00010100001.tif"});
    // The custom document is a new one of the same name with its own FormID.
    const std::string custom = done.folders[1];
    EXPECT_NE(custom, "ZZZZZ001");
    EXPECT_EQ(CustomDocName(nc, custom), "其他");
    EXPECT_EQ(ReadPageList(nc / custom), Lines{"001_" + CustomDocFormID(nc, custom) + ".jpg"});
    // The existing folder is filled further and listed once.
    EXPECT_EQ(ReadPageList(nc / "APPL0001"), (Lines{"001_APPL00010100001.tif", "002_APPL00010200001.tif"}));
    const auto entries = ReadCaseDocList(nc);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const CaseDocEntry& e) { return e.folder == "APPL0001"; }),
              1);
    for (const auto& e : entries)
        if (e.folder == "IDCP0001(1)") {
            EXPECT_EQ(e.copies, 3);
        }
    for (const auto& f : done.folders) EXPECT_TRUE(test::ListMatchesFolder(nc / f)) << f;
    EXPECT_EQ(readList(nc / "APPL0001" / "002_APPL00010200001.tif").front(), "old appl");

    // Both sides remember the reuse; the reused folder is no longer offered.
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::From, nc, custom), "C001");
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::To, oldDir, "ZZZZZ001"), "NEW1");
    EXPECT_EQ(readList(oldDir / "UseCase.dat"), Lines{"Y"});
    Lines offered;
    for (const auto& i : ListOldCaseDocs(oldDir, "", {})) offered.push_back(i.folder);
    EXPECT_EQ(offered, (Lines{"A0000001", "A0000001(2)"}));

    // A second reuse of a divided document opens the next copy.
    writeUtf8(oldDir / "UseCase.ini", {});
    const ReuseOutcome again = ReuseOldCaseDocs(Ops(), "NEW1", oldDir, record, {{"IDCP0001", "身分證影本"}});
    EXPECT_EQ(again.folders, Lines{"IDCP0001(2)"});
}

}  // namespace
}  // namespace qs
