// The submission against the reference case service with the demo work
// type: the upload button over HTTP, HTTPS and FTPS (vsftpd), the service's
// refusals and odd answers, the size limit, the modes' differences, the
// close event, and the check review's force and send.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "control/control.h"
#include "control/scripted_operator.h"
#include "control/sent_uploads.h"
#include "control/upload_commands.h"
#include "imaging/image_file.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "integration/support/vsftpd.h"
#include "store/case_files.h"
#include "store/case_removal.h"
#include "store/upload_marker.h"
#include "support/file_utils.h"
#include "support/ini_file.h"
#include "support/list_file.h"
#include "upload/case_package.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first and replaces an existing file. Binary mode leaves line ends
// as the caller wrote them, which the byte comparisons of received files rely on.
void writeAll(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Rewrites the rows of a demo table whose text starts with `prefix`
// (removes them when `replacement` is null).
void replaceRow(const fs::path& table, const std::string& prefix, const char* replacement) {
    // The whole table is read into memory before writeAll overwrites it, so reading and writing
    // never overlap.
    std::string out;
    std::istringstream in(testing::ReadAll(table));
    for (std::string line; std::getline(in, line);) {
        // Each row that starts with the prefix is handled, not just the first. When no row
        // matches, the table keeps its rows and nothing reports it, so a prefix must match the
        // demo data.
        if (line.starts_with(prefix)) {
            if (replacement) out += std::string(replacement) + "\n";
        } else {
            // getline drops only the \n, so a row that ended in \r\n keeps its \r and comes out as
            // it was.
            out += line + "\n";
        }
    }
    writeAll(table, out);
}

void setIni(const fs::path& dataDir, const std::string& section, const std::string& key,
            const std::string& value) {
    // Several tests call this while the service is running and expect the next request to follow
    // the new value, so no restart is needed after it.
    IniFile(dataDir / "service.ini", "UTF-8").writeString(section, key, value);
}

// A small black-and-white page as a real TIFF file.
void writePage(const fs::path& file, int extraBytes = 0) {
    PageImage page(160, 120, PixelFormat::Bw1, 200, 200);
    saveImage(file, page);
    // The filler goes after the end of the TIFF data, so the file grows by exactly extraBytes.
    // Zero or a negative count adds nothing.
    if (extraBytes > 0) std::ofstream(file, std::ios::binary | std::ios::app) << std::string(extraBytes, 'x');
}

using CaseDocs = std::vector<std::pair<std::string, std::vector<std::string>>>;  // folder → FormIDs

// Writes a case into the working directory as the scan session would leave it.
void writeCase(const fs::path& workDir, const std::string& caseId, const CaseDocs& docs) {
    // Writes the pages, the page list of each folder, the document list and the case list. These
    // must agree with each other, because the store is read through the lists as well as the
    // folders.
    const fs::path caseDir = workDir / caseId;
    std::vector<CaseDocEntry> entries;
    for (const auto& [folder, forms] : docs) {
        std::vector<std::string> pages;
        for (std::size_t i = 0; i < forms.size(); ++i) {
            char name[64];
            // Page numbers start at 1 in each folder: the first form INCM00010100001 becomes
            // 001_INCM00010100001.tif.
            std::snprintf(name, sizeof name, "%03zu_%s.tif", i + 1, forms[i].c_str());
            fs::create_directories(caseDir / folder);
            writePage(caseDir / folder / name);
            pages.push_back(name);
        }
        WritePageList(caseDir / folder, pages);
        entries.push_back({folder, 1});
    }
    WriteCaseDocList(caseDir, entries);
    writeList(caseDir / "Context.dat", {});
    // The list is read back and extended so that cases written earlier stay in it. A case written
    // a second time, as the size limit test does, is not listed twice.
    std::vector<std::string> list = ReadCaseList(workDir);
    if (std::find(list.begin(), list.end(), caseId) == list.end()) list.push_back(caseId);
    WriteCaseList(workDir, list);
}

// The handed-over case of DSCAN and ESCAN, left in the download folder as a
// download would (the start-up unpacks it into the case).
class WritingDownload : public CaseDownloader {
  public:
    explicit WritingDownload(CaseDocs docs) : docs_(std::move(docs)) {}
    bool DownloadCase(Session&, const CaseDownloadUi&, const fs::path& folder) override {
        // Unlike writeCase, all pages go flat into one folder and the numbering runs on across
        // documents: two documents with one form each give 001_ and 002_.
        std::vector<std::string> pages, dirs;
        std::vector<CaseDocEntry> entries;
        for (const auto& [doc, forms] : docs_) {
            entries.push_back({doc, 1});
            for (const std::string& form : forms) {
                char name[64];
                std::snprintf(name, sizeof name, "%03zu_%s.tif", pages.size() + 1, form.c_str());
                writePage(folder / name);
                pages.push_back(name);
                // dirs runs parallel to pages: entry i names the document folder that page i
                // belongs to. Both must get one entry per page, or the pages would be unpacked
                // into the wrong documents.
                dirs.push_back(doc);
            }
        }
        WritePageList(folder, pages);
        WriteDocDirList(folder, dirs);
        WriteCaseDocList(folder, entries);
        return true;
    }

  private:
    CaseDocs docs_;
};

// One document with one form that passes the form check, for tests in which the check must not get
// in the way.
const CaseDocs kPassing{{"INCM0001", {"INCM00010100001"}}};
// INSR's forms become valid only in 2099: the form check fails, not ignorable.
const CaseDocs kFailing{{"INSR0001", {"INSR00010100001"}}};

// The service is started by each test (some change the data first).
class UploadTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        copyDemoData();
        // Without a receiving time in the table, the result of an upload does not depend on the
        // hour at which the tests run. The test that needs the question puts its own row in.
        replaceRow(data() / "tables/6.txt", "DEMO!@!CASE_IN_TIME!@!", nullptr);
        // The scanner source needs an existing folder; it stays empty because these tests write
        // their pages straight to disk.
        fs::create_directories(tmp.path() / "nopages");
    }

    fs::path appData() const { return tmp.path() / "appdata"; }

    // Starts a session over whatever the application folder already holds, so a second call in one
    // test plays the next start of the program. The returned reference is valid until the next
    // call or until control is reset.
    Control& make(const std::string& mode, const std::string& caseId = "", const CaseDocs& handedOver = {},
                  const std::string& modeName = "新案掃描") {
        ControlOptions options;
        options.appDataDir = appData();
        options.scannerSource = "folder:" + (tmp.path() / "nopages").string();
        // caFile is read at this point, so the FTPS fixture has to set it before a test calls
        // make.
        options.transport.caFile = caFile.string();
        // Modes that begin with an existing case get it from the fake download. With an empty
        // handedOver, the option stays unset.
        if (!handedOver.empty()) options.caseDownloader = std::make_unique<WritingDownload>(handedOver);
        options.onClosePage = [this] { ++closeEvents; };
        control = std::make_unique<Control>(op, std::move(options));
        const std::pair<const char*, std::string> props[] = {
            {"url", service.baseUrl()}, {"mode", mode},          {"work_no", "DEMO"},
            {"userunit", "U01"},        {"username", "王小明"},  {"caseid", caseId},
            {"modename", modeName},     {"data", "secret data"}, {"verify", "v1"},
        };
        // The properties describe the session and are set before Startup, which acts on them.
        for (const auto& [name, value] : props) EXPECT_TRUE(control->SetProperty(name, value)) << name;
        EXPECT_TRUE(control->Startup()) << joined(op.messages());
        return *control;
    }

    // The path comes from the running session, so make must have been called before work, addCase,
    // keptLocally or goneLocally.
    fs::path work() const { return control->session().WorkDir(); }
    void addCase(const std::string& caseId, const CaseDocs& docs) {
        // The case is written behind the session's back, so the tree has to be rebuilt before the
        // upload can find it.
        writeCase(work(), caseId, docs);
        control->session().tree->BuildTree();
    }
    void upload() {
        // The operator is replaced in place because the control keeps using this same object.
        // Messages of earlier presses are gone afterwards, and with no scripted answers a question
        // ends in cancel.
        op = ScriptedOperator();
        TransBtnClick(*control);
    }
    // n counts the uploads the service stored for a case, so n = 2 names upload-002. Tests check
    // that this folder is missing to prove that nothing was sent twice.
    fs::path received(const std::string& caseId, int n = 1) const {
        char name[16];
        std::snprintf(name, sizeof name, "upload-%03d", n);
        return data() / "received" / caseId / name;
    }
    // The folder and the case list entry must both be there. goneLocally demands that both are
    // missing, so a half-removed case satisfies neither and fails whichever is expected.
    bool keptLocally(const std::string& caseId) const {
        const auto list = ReadCaseList(work());
        return fs::exists(work() / caseId) && std::find(list.begin(), list.end(), caseId) != list.end();
    }
    bool goneLocally(const std::string& caseId) const {
        const auto list = ReadCaseList(work());
        return !fs::exists(work() / caseId) && std::find(list.begin(), list.end(), caseId) == list.end();
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
    // Returns an empty string when nothing was shown, so a comparison fails normally instead of
    // calling back() on an empty list.
    std::string lastMessage() const { return op.messages().empty() ? std::string() : op.messages().back(); }

    // The control is constructed with a reference to op, so op stays declared before it and is
    // destroyed after it.
    ScriptedOperator op;
    std::unique_ptr<Control> control;
    int closeEvents = 0;
};

TEST_F(UploadTest, TwoCasesTheFirstRefusedTheSecondDeliveredWithItsFields) {
    startService();
    // The service refuses the case numbers listed in this file, which makes N0001 fail while N0002
    // goes through in the same press.
    writeAll(data() / "isnew-refused.txt", "N0001\r\n");
    make("NSCAN");
    addCase("N0001", kPassing);
    addCase("N0002", {{"INCM0001", {"INCM00010100001"}}, {"BANK0001", {"BANK00010100001"}}});
    upload();

    // One press gives one summary for all cases. The refused case is counted as 無法上傳 and does not
    // stop the one after it.
    EXPECT_EQ(op.messages(), std::vector<std::string>{"傳送完成\r\n成功件【1】件\r\n無法上傳件【1】件"});
    EXPECT_TRUE(keptLocally("N0001"));
    EXPECT_FALSE(fs::exists(data() / "received/N0001"));
    EXPECT_TRUE(goneLocally("N0002"));
    EXPECT_EQ(closeEvents, 0);  // NSCAN never closes the page

    // What the service stored: the archive and the fields in their order.
    ASSERT_TRUE(fs::exists(received("N0002") / "case.zip"));
    const std::vector<std::string> fields = readList(received("N0002") / "fields.txt", "UTF-8");
    std::vector<std::string> names;
    // Cuts at the first equals sign, so a value that contains one does not disturb the name.
    for (const auto& f : fields) names.push_back(f.substr(0, f.find('=')));
    EXPECT_EQ(names,
              (std::vector<std::string>{"form_id", "loan_doc", "case_no", "doc_data", "doc_data1", "attach",
                                        "case_page", "file_size", "must_formid", "last_add_formid",
                                        "form_code", "ftp_image_path", "in_doc1", "in_doc2"}));
    // The marker text tells a field that is absent from one that is present but empty, such as
    // ftp_image_path below.
    auto value = [&](const std::string& name) {
        for (const auto& f : fields)
            if (f.starts_with(name + "=")) return f.substr(name.size() + 1);
        return std::string("<missing>");
    };
    EXPECT_EQ(value("case_no"), "N0002");
    // Two documents with one page each make two pages.
    EXPECT_EQ(value("case_page"), "2");
    EXPECT_EQ(value("file_size"), "0");
    // The path is empty because this case travelled over HTTP. The FTPS test expects cases/X0001
    // in the same field.
    EXPECT_EQ(value("ftp_image_path"), "");
    // Document rows are form-encoded: TAB and CR LF travel as %09 and %0D%0A.
    EXPECT_EQ(value("doc_data"), "INCM0001%091%091%09Y%0D%0ABANK0001%091%091%09Y");
    EXPECT_EQ(value("must_formid"), "INCM00010100001@#,BANK00010100001");
    // The credentials reached the service (its session check) but are not stored.
    EXPECT_EQ(value("data"), "<missing>");
}

TEST_F(UploadTest, ACheckFailureIsCountedAndItsResultKeptForTheReview) {
    startService();
    Control& c = make("NSCAN");
    addCase("F0001", kFailing);
    addCase("P0001", kPassing);
    upload();
    // The failed case is counted and the passing one still goes, although F0001 was added first.
    EXPECT_EQ(op.messages(), std::vector<std::string>{"傳送完成\r\n成功件【1】件\r\n檢核失敗件【1】件，請先點"
                                                      "選「案件編號」，再點選「問號」查看錯誤原因"});
    EXPECT_TRUE(goneLocally("P0001"));
    ASSERT_TRUE(keptLocally("F0001"));
    const fs::path checkErr = work() / "F0001" / "upload" / "Checkerr.ini";
    ASSERT_TRUE(fs::exists(checkErr));
    const TreeNode* node = c.session().tree->FindCaseNode("F0001");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->ImageIndex, kImageCaseAlert);
    // The review button belongs to the selected case, so the node has to be clicked before the
    // panel shows it. The cast is needed because the node was held as const above.
    c.TreeView1Click(const_cast<TreeNode*>(node));
    EXPECT_TRUE(c.session().tree->Panel.CheckReviewVisible);  // CaseHelpBtn

    // Pressed again: the failed case is counted without a new check, and its
    // result stays for the review.
    upload();
    // P0001 has already left, so the second press finds just F0001 and reports 0 delivered and 1
    // failed.
    EXPECT_EQ(op.messages(), std::vector<std::string>{"傳送完成\r\n成功件【0】件\r\n檢核失敗件【1】件，請先點"
                                                      "選「案件編號」，再點選「問號」查看錯誤原因"});
    EXPECT_TRUE(fs::exists(checkErr));
    EXPECT_FALSE(fs::exists(data() / "received/F0001"));
}

TEST_F(UploadTest, AnArchiveOfExactlyTheLimitIsSentOneByteMoreIsNot) {
    startService();
    Control& c = make("FSCAN", "S0001");
    // The limit is text and counts in megabytes of 1048576 bytes.
    c.params().FMaxUploadSize = "1";
    // Find the page size that makes Img.zip exactly 1 MB.
    addCase("S0001", kPassing);
    const fs::path page = work() / "S0001/INCM0001/001_INCM00010100001.tif";
    WriteInWhList(*c.session().store, "S0001");
    const fs::path up = BuildUploadDir(*c.session().store, "S0001");
    // Builds the archive once with the plain page to learn its size. If it were 3000 bytes, fill
    // would be 1045576.
    const auto zipSize = fs::file_size(BuildCaseArchive(*c.session().store, up, "S0001").archive);
    const int fill = static_cast<int>(1048576 - zipSize);
    // writePage ignores a count that is not positive, so without this stop the test could go on
    // with a page that was never enlarged.
    ASSERT_GT(fill, 0);
    // Each byte added to the page must add exactly one byte to the archive. The size check on the
    // received file below would fail if the page were compressed.
    writePage(page, fill);
    upload();
    EXPECT_EQ(lastMessage(), "傳送完成\r\n成功件【1】件");
    EXPECT_TRUE(goneLocally("S0001"));
    EXPECT_EQ(fs::file_size(received("S0001") / "case.zip"), 1048576u);

    // The delivery removed the case, so it is written anew before its page is enlarged again.
    addCase("S0001", kPassing);
    writePage(page, fill + 1);
    upload();
    // At 1048577 bytes the size still rounds to 1.000MB, so the message shows the same figure as
    // the limit it exceeds.
    EXPECT_EQ(op.messages(), std::vector<std::string>{"S0001目前上傳檔案大小為1.000MB，已超過1MB，無法上傳"});
    EXPECT_TRUE(keptLocally("S0001"));
    EXPECT_FALSE(fs::exists(received("S0001", 2)));
}

TEST_F(UploadTest, FscanSendsWithoutACheckEvenAfterAFailedOne) {
    startService();
    make("FSCAN", "R0001");
    addCase("R0001", kFailing);
    // An earlier check failed: the case shows the failed icon.
    writeAll(work() / "R0001/upload/Checkerr.ini",
             "[OMRCount]\r\nCount=1\r\n[1]\r\nReason=x\r\nIngnore=0\r\nDel=0\r\n");
    // The icon is set while the tree is built, and the result file was written after addCase had
    // built it, hence the second build.
    control->session().tree->BuildTree();
    ASSERT_EQ(control->session().tree->FindCaseNode("R0001")->ImageIndex, kImageCaseAlert);
    // FSCAN ignores the stored failure. In NSCAN the same kind of result keeps a case from being
    // sent.
    upload();
    EXPECT_EQ(lastMessage(), "傳送完成\r\n成功件【1】件");
    EXPECT_TRUE(goneLocally("R0001"));
    EXPECT_TRUE(fs::exists(received("R0001") / "case.zip"));
}

TEST_F(UploadTest, DscanWithOneCaseSentClosesThePage) {
    startService();
    // No addCase here: the start-up brings the case in through the fake download.
    make("DSCAN", "D0001", kPassing);
    upload();
    EXPECT_EQ(op.messages(), std::vector<std::string>{"D0001影像上傳完成。此案已進入下一流程"});
    // The close event fires once, and only because the single case of this mode was delivered; the
    // refusal test below expects none.
    EXPECT_EQ(closeEvents, 1);
    EXPECT_TRUE(goneLocally("D0001"));
    EXPECT_TRUE(fs::exists(received("D0001") / "case.zip"));
}

TEST_F(UploadTest, DscanRefusedByTheServiceDoesNotClose) {
    startService();
    setIni(data(), "upload", "D0002", "案件已結案");
    make("DSCAN", "D0002", kPassing);
    upload();
    // The operator sees the service's own reason with a full stop added, while the service records
    // the plain reason in refused.txt.
    EXPECT_EQ(op.messages(), std::vector<std::string>{"案件已結案。"});
    EXPECT_EQ(closeEvents, 0);
    EXPECT_TRUE(keptLocally("D0002"));
    EXPECT_EQ(testing::ReadAll(data() / "received/D0002/refused.txt"), "案件已結案\r\n");
}

TEST_F(UploadTest, NodataLeavesTheCaseWithOneMessage) {
    startService();
    // The service answers the question for a transfer method with nodata, so no attempt to send is
    // made and the case stays.
    setIni(data(), "transfer", "default", "nodata");
    make("FSCAN", "T0001");
    addCase("T0001", kPassing);
    upload();
    EXPECT_EQ(op.messages(),
              std::vector<std::string>{"案件(T0001)沒有可用的傳送方式(nodata),未上傳,案件保留在本機。"});
    EXPECT_TRUE(keptLocally("T0001"));
}

// An upload whose answer never came back keeps its case with the upload's
// record; the next start asks the service (its case route) whether the case
// arrived: delivered cases go as delivered cases go, the others stay, and a
// service that cannot be asked keeps the record for a later start.
TEST_F(UploadTest, AnUploadWithoutItsAnswerIsSettledAtTheNextStart) {
    startService();
    struct Row {
        const char* caseId;
        const char* reply;  // how the service handles the upload
        bool reachable;     // the service answers the question at the start
        bool delivered;
        bool changed = false;  // a page added to the case after the failed send
    };
    // The rows cover the combinations that matter: delivered or not, service reachable or not, and
    // a case that was changed after sending.
    const Row rows[] = {
        {"L0001", "drop-after-store", true, true},        // stored, the answer lost
        {"L0002", "reset", true, false},                  // dropped while the archive came in
        {"L0003", "drop-after-store", false, true},       // stored, the service down at the start
        {"L0004", "drop-after-store", true, true, true},  // stored, then the case changed
    };
    const std::string undecided = "上次上傳時中斷,無法確認案件服務是否已收到,案件保留在本機,請先確認再上傳。";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caseId);
        setIni(data(), "upload", "reply", row.reply);
        make("NSCAN");
        addCase(row.caseId, kPassing);
        upload();
        ASSERT_EQ(op.messages().size(), 1u) << joined(op.messages());
        // rfind with position 0 tests whether the message starts with "-1 ", the code shown for a
        // connection that broke.
        EXPECT_EQ(op.messages()[0].rfind("-1 ", 0), 0u) << op.messages()[0];
        ASSERT_TRUE(keptLocally(row.caseId));
        // The marker is the record of an upload with an unknown result. The later steps have
        // nothing to settle without it, so the row stops here if it is missing.
        ASSERT_TRUE(HasUploadMarker(work() / row.caseId));
        ASSERT_EQ(fs::exists(received(row.caseId) / "case.zip"), row.delivered);
        // Normal answers are restored first, so that the question at the next start is not itself
        // hit by the simulated fault.
        setIni(data(), "upload", "reply", "");
        if (row.changed) {
            // The page list is rewritten together with the new file, since a page that is not
            // listed would not count as part of the case.
            writePage(work() / row.caseId / "INCM0001" / "002_INCM00010100001.tif", 7);
            WritePageList(work() / row.caseId / "INCM0001",
                          {"001_INCM00010100001.tif", "002_INCM00010100001.tif"});
        }

        if (row.changed) {
            // The service holds the upload, but the case has a page it lacks.
            op = ScriptedOperator();
            // The stored upload has one page and the local case now has two. Removing the case
            // would lose the new page, so it stays and the operator is told.
            make("NSCAN");
            EXPECT_EQ(op.messages(),
                      std::vector<std::string>{"案件(" + std::string(row.caseId) + ")" + undecided});
            EXPECT_TRUE(keptLocally(row.caseId));
            EXPECT_EQ(ReadPageList(work() / row.caseId / "INCM0001").size(), 2u);
            EXPECT_FALSE(HasUploadMarker(work() / row.caseId)) << "told once";
        } else if (row.reachable) {
            op = ScriptedOperator();
            make("NSCAN");  // the next start
            EXPECT_TRUE(op.messages().empty()) << joined(op.messages());
            // Delivery decides the result: L0001 is removed as delivered, while L0002 stays so
            // that it can be sent again. The marker goes in both cases, because the question has
            // been answered.
            EXPECT_EQ(goneLocally(row.caseId), row.delivered);
            EXPECT_EQ(keptLocally(row.caseId), !row.delivered);
            EXPECT_FALSE(HasUploadMarker(work() / row.caseId));
            // The log is written in a code page, so it is decoded before it is compared with the
            // UTF-8 text of this source.
            const std::string log = decodeFromCodePage(testing::ReadAll(appData() / kLogFileName));
            EXPECT_NE(log.find(row.delivered ? "上次上傳已送達案件服務" : "上次上傳未送達案件服務"),
                      std::string::npos);
        } else {
            // The start-up's pass, with the service's address leading nowhere.
            SessionParams& p = control->session().params;
            const std::string url = p.FUrl;
            // Nothing listens on a free port, so the connection fails at once instead of waiting
            // for a timeout.
            p.FUrl = "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/";
            op = ScriptedOperator();
            // The pass settles no case while the service cannot be asked. With the address
            // restored, the same call settles one and removes it.
            EXPECT_EQ(ResolveSentUploads(*control), 0);
            EXPECT_EQ(op.messages(), std::vector<std::string>{"案件(L0003)" + undecided});
            EXPECT_TRUE(keptLocally(row.caseId));
            EXPECT_TRUE(HasUploadMarker(work() / row.caseId)) << "asked again at the next start";
            p.FUrl = url;
            op = ScriptedOperator();
            EXPECT_EQ(ResolveSentUploads(*control), 1);
            EXPECT_TRUE(op.messages().empty());
            EXPECT_TRUE(goneLocally(row.caseId));
        }
        // Nothing was sent twice.
        EXPECT_FALSE(fs::exists(received(row.caseId, 2)));
        // A kept case would be sent first by the next row.
        if (keptLocally(row.caseId)) RemoveDeliveredCase(work(), work() / row.caseId, row.caseId);
        // Ends the session before the next row, so that row starts from the files on disk alone.
        control.reset();
    }
}

// Pressed again after an answer was lost: the case the service already holds
// is not sent a second time.
TEST_F(UploadTest, ACaseWhoseAnswerWasLostIsNotSentTwice) {
    startService();
    // The service stores the archive and then drops the connection, so the client cannot tell
    // whether the case arrived.
    setIni(data(), "upload", "reply", "drop-after-store");
    make("NSCAN");
    addCase("L0010", kPassing);
    upload();
    ASSERT_EQ(op.messages().size(), 1u) << joined(op.messages());
    ASSERT_TRUE(keptLocally("L0010"));
    setIni(data(), "upload", "reply", "");
    upload();
    // The second press reports the case as delivered although nothing new was sent; upload-001
    // comes from the first press.
    EXPECT_EQ(op.messages(), std::vector<std::string>{"傳送完成\r\n成功件【1】件"});
    EXPECT_TRUE(goneLocally("L0010"));
    EXPECT_TRUE(fs::exists(received("L0010") / "case.zip"));
    EXPECT_FALSE(fs::exists(received("L0010", 2))) << "sent twice";
}

// Only a status line confirms a delivery: "2" does, a proxy's page, an empty
// answer or a broken connection do not.
TEST_F(UploadTest, HttpsAnswersThatConfirmOrNotTheDelivery) {
    startService(true);
    make("NSCAN");
    struct Row {
        const char* caseId;
        const char* key;
        const char* value;
        bool delivered;
        const char* messagePart;
    };
    const Row rows[] = {
        {"H0001", "status", "2", true, "成功件【1】件"},
        {"H0002", "reply", "gateway", false,
         "案件保留在本機。回覆內容:\r\n<html><head><title>502 Bad Gateway"},
        {"H0003", "reply", "empty", false, "案件保留在本機。回覆內容:\r\n(無回覆內容)"},
        {"H0004", "reply", "reset", false, "-1 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caseId);
        // Both settings are put back before the row sets its own, so the status 2 of the first row
        // or the reply of an earlier one cannot leak into the next.
        setIni(data(), "upload", "status", "0");
        setIni(data(), "upload", "reply", "");
        setIni(data(), "upload", row.key, row.value);
        addCase(row.caseId, kPassing);
        upload();
        ASSERT_EQ(op.messages().size(), 1u);
        // A row checks a part of the message that is typical for it. For a proxy's page, the
        // message must quote the received text so that the operator can see what answered.
        EXPECT_NE(op.messages()[0].find(row.messagePart), std::string::npos) << op.messages()[0];
        EXPECT_EQ(goneLocally(row.caseId), row.delivered);
        EXPECT_EQ(keptLocally(row.caseId), !row.delivered);
        // A kept case would be sent first by the next row.
        if (keptLocally(row.caseId)) RemoveDeliveredCase(work(), work() / row.caseId, row.caseId);
        // RemoveDeliveredCase changes the disk but not the tree in memory, so the tree is rebuilt
        // before the next case is added.
        control->session().tree->BuildTree();
    }
}

TEST_F(UploadTest, ReviewForceWithMixedFailuresThenSendNow) {
    // The page-count rule made ignorable, the form-date rule stays not.
    replaceRow(data() / "tables/4.txt", "DEMO!@!001!@!",
               "DEMO!@!001!@!主表單頁數檢核!@!1!@!1!@!文件頁數不符,應為%s頁,實際為%s頁!@!NSCAN,DSCAN");
    startService();
    Control& c = make("NSCAN");
    // M0001 fails both the page-count rule and the form-date rule; M0002 fails the page count
    // alone.
    addCase("M0001", {{"LNAP0001", {"LNAP00010300002"}}, {"INSR0001", {"INSR00010100001"}}});
    addCase("M0002", {{"LNAP0001", {"LNAP00010300002"}}});
    upload();
    ASSERT_NE(lastMessage().find("檢核失敗件【2】件"), std::string::npos) << lastMessage();

    // Plays one visit to the review: select the case, press the button, and let act work on the
    // model as the operator would. The fresh operator keeps messages of one visit out of the next.
    // A failed ASSERT leaves this lambda only, not the test.
    auto review = [&](const std::string& caseId, const std::function<ReviewOutcome(CheckReviewModel&)>& act) {
        op = ScriptedOperator();
        c.TreeView1Click(c.session().tree->FindCaseNode(caseId));
        ASSERT_TRUE(c.session().tree->Panel.CheckReviewVisible);
        CaseHelpBtnClick(c, act);
    };
    // Mixed: force drops the ignorable ones, the form-date failure stays.
    review("M0001", [&](CheckReviewModel& m) {
        EXPECT_GE(m.Rows().size(), 2u);
        EXPECT_FALSE(m.ImmediateEnabled());
        // Force returns the failures it could not drop. The ignorable ones are gone afterwards, so
        // the form-date row is the only one left and sending stays disabled.
        const auto refused = m.Force();
        EXPECT_EQ(refused.size(), 1u);
        EXPECT_EQ(m.Rows().size(), 1u);
        EXPECT_FALSE(m.ImmediateEnabled());
        return ReviewOutcome::Leave;
    });
    EXPECT_TRUE(keptLocally("M0001"));
    // A new model reads the result file again, which shows that the effect of force was saved and
    // not just held in memory.
    EXPECT_EQ(CheckReviewModel(work() / "M0001/upload").Rows().size(), 1u);

    // Only ignorable failures: force clears them and the case goes at once,
    // without a new check.
    review("M0002", [&](CheckReviewModel& m) {
        EXPECT_TRUE(m.Force().empty());
        EXPECT_TRUE(m.ImmediateEnabled());
        // Sending is possible here because force left no open failure. M0001, which still has one,
        // must be untouched by this.
        return ReviewOutcome::SendNow;
    });
    EXPECT_EQ(op.messages(), std::vector<std::string>{"M0002影像上傳完成。此案已進入下一流程。"});
    EXPECT_TRUE(goneLocally("M0002"));
    EXPECT_TRUE(fs::exists(received("M0002") / "case.zip"));
    EXPECT_TRUE(keptLocally("M0001"));
}

TEST_F(UploadTest, PastTheReceivingTimeTheOperatorIsAsked) {
    // SetUp removed the CASE_IN_TIME row and replaceRow can only change a row that exists, so the
    // SCAN_HINT row is given up for it. A limit of 00:00:00 has passed at practically any time of
    // day.
    replaceRow(data() / "tables/6.txt", "DEMO!@!SCAN_HINT!@!", "DEMO!@!CASE_IN_TIME!@!00:00:00");
    startService();
    make("NSCAN");
    addCase("Q0001", kPassing);
    upload();  // the scripted operator answers Cancel
    ASSERT_EQ(op.transcript().size(), 1u);
    // The transcript records the question with its answer, so it also proves that cancel came from
    // the missing answer.
    EXPECT_EQ(
        op.transcript()[0],
        "confirm: 己超過收件時間(00:00:00),預定作業日為下個營業日,是否繼續上傳?? -> cancel (no answer)");
    EXPECT_TRUE(keptLocally("Q0001"));

    // The button is pressed directly because upload() would replace this operator with one that
    // has no answers.
    op = ScriptedOperator({"yes"});
    TransBtnClick(*control);
    EXPECT_TRUE(goneLocally("Q0001"));
}

TEST_F(UploadTest, EscanSendsTheReusedOldCasesFileAfterTheCase) {
    startService();
    Control& c = make("ESCAN", "E0001", kPassing, "補件掃描");
    // The fields are separated by @#, and the first one is the old case number, which also names
    // the subfolder holding its files.
    c.params().FOldCaseInfo = "OLD01@#,x@#,x@#,x@#,old data@#,old verify";
    writeAll(work() / "E0001/OLD01/UseCase.dat", "LNAP0001\r\n");
    writeAll(work() / "E0001/OLD01/UseCase.ini", "[LNAP0001]\r\nFROM_CASEID=OLD01\r\n");
    upload();
    EXPECT_EQ(op.messages(), std::vector<std::string>{"E0001影像已補件完成"});
    EXPECT_EQ(closeEvents, 1);
    EXPECT_TRUE(fs::exists(received("E0001") / "case.zip"));
    // The old case's file is stored under the old case number, apart from the archive of E0001,
    // and must arrive unchanged.
    EXPECT_EQ(testing::ReadAll(data() / "received/OLD01/useother-001/UseCase.ini"),
              "[LNAP0001]\r\nFROM_CASEID=OLD01\r\n");
}

TEST_F(UploadTest, EscanKeepsTheCaseWhenTheOldCasesFileIsRefused) {
    startService();
    // The refusal concerns the old case's file alone. It still keeps the new case on the machine
    // and the page open, so that the operator can try again.
    setIni(data(), "useother", "OLD02", "舊件不存在");
    Control& c = make("ESCAN", "E0002", kPassing, "補件掃描");
    c.params().FOldCaseInfo = "OLD02@#,x@#,x@#,x@#,d@#,v";
    writeAll(work() / "E0002/OLD02/UseCase.dat", "LNAP0001\r\n");
    writeAll(work() / "E0002/OLD02/UseCase.ini", "[LNAP0001]\r\nFROM_CASEID=OLD02\r\n");
    upload();
    EXPECT_EQ(op.messages(),
              std::vector<std::string>{"傳送舊件編號(OLD02)檔案時,網路發生錯誤!!錯誤原因:舊件不存在"});
    EXPECT_EQ(closeEvents, 0);
    EXPECT_TRUE(keptLocally("E0002"));
}

TEST_F(UploadTest, RunnerUploadsAndReviews) {
    startService();
    // The cases go into workDir() of the base fixture and not work(), because the runner is
    // started here without a Control of this fixture.
    writeCase(workDir(), "F0001", kFailing);
    writeCase(workDir(), "P0001", kPassing);
    writeProps({{"modename", std::nullopt}});
    fs::create_directories(pages);  // nothing to scan
    std::string out;
    // The last step fails: send now stays disabled.
    EXPECT_EQ(
        run({"upload", "review", "F0001", "list", "review", "F0001", "force", "review", "F0001", "send"},
            out),
        1)
        << out;
    EXPECT_NE(out.find("成功件【1】件"), std::string::npos) << out;
    EXPECT_NE(out.find("upload: done\n"), std::string::npos) << out;
    EXPECT_NE(out.find("review: 1 open, send now disabled\n"), std::string::npos) << out;
    // Force asks first; without an answer nothing is dropped.
    EXPECT_NE(out.find(std::string("confirm: ") + kForceQuestion + " -> cancel (no answer)"),
              std::string::npos)
        << out;
    // The refusal message would appear if force had run. Its absence shows that the unanswered
    // question stopped it earlier.
    EXPECT_EQ(out.find("message: 有不可忽略項目無法強迫送件"), std::string::npos) << out;
    EXPECT_NE(out.find("review: send now is disabled, 1 failures are open\n"), std::string::npos) << out;
    // With --yes the question is confirmed and force does run, but the form-date failure cannot be
    // ignored, so sending stays disabled.
    EXPECT_EQ(run({"--yes", "review", "F0001", "force", "review", "F0001", "send"}, out), 1) << out;
    EXPECT_NE(out.find(std::string("confirm: ") + kForceQuestion + " -> yes"), std::string::npos) << out;
    EXPECT_NE(out.find("message: 有不可忽略項目無法強迫送件"), std::string::npos) << out;
    EXPECT_NE(out.find("review: send now is disabled, 1 failures are open\n"), std::string::npos) << out;
    // Ignoring the row by its number is refused for the same reason, so neither way gets around
    // the rule.
    EXPECT_EQ(run({"review", "F0001", "ignore", "1"}, out), 1) << out;
    EXPECT_NE(out.find("review: row 1 cannot be ignored\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(workDir() / "F0001/upload/Checkerr.ini"));
    EXPECT_FALSE(fs::exists(workDir() / "P0001"));
}

// ---- FTPS ----------------------------------------------------------------------------

class FtpsUploadTest : public UploadTest {
  protected:
    void SetUp() override {
        // The check comes first, so that a machine without a usable vsftpd copies no data.
        // GTEST_SKIP returns from SetUp and the test body does not run.
        if (std::string why = testing::VsftpdServer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
        UploadTest::SetUp();
        std::string error;
        // The port, the user and the password read below are set by a successful start, so it has
        // to come before the settings.
        ASSERT_TRUE(ftp.start(error)) << error;
        caFile = ftp.caFile();
        setIni(data(), "transfer", "default", "ftps");
        setIni(data(), "ftps", "protocol", "ftps");
        setIni(data(), "ftps", "host", "127.0.0.1");
        setIni(data(), "ftps", "port", std::to_string(ftp.port()));
        setIni(data(), "ftps", "user", ftp.user());
        setIni(data(), "ftps", "password", ftp.password());
        // The service fills in the case number: X0001 is put into cases/X0001.
        setIni(data(), "ftps", "folder", "cases/{case_no}");
        // The account sees its home as /, so the service is given the real folder to find the
        // uploaded archive on disk.
        setIni(data(), "ftps", "root", ftp.home().string());
        startService();
    }
    testing::VsftpdServer ftp;
};

TEST_F(FtpsUploadTest, PutThenNotifyDeliversTheCase) {
    make("NSCAN");
    addCase("X0001", kPassing);
    upload();
    EXPECT_EQ(op.messages(), std::vector<std::string>{"傳送完成\r\n成功件【1】件"});
    EXPECT_TRUE(goneLocally("X0001"));
    ASSERT_TRUE(fs::exists(ftp.home() / "cases/X0001/X0001.zip"));
    // The archive the service stored must be byte for byte the file that was put on the FTP
    // server.
    EXPECT_EQ(testing::ReadAll(received("X0001") / "case.zip"),
              testing::ReadAll(ftp.home() / "cases/X0001/X0001.zip"));
    const auto fields = readList(received("X0001") / "fields.txt", "UTF-8");
    EXPECT_NE(std::find(fields.begin(), fields.end(), "ftp_image_path=cases/X0001"), fields.end());
}

TEST_F(FtpsUploadTest, ANotificationAnsweredTwoIsAFailure) {
    // Over HTTPS a status of 2 confirms a delivery. Here it answers the notification that follows
    // the file transfer, where it counts as a failure and the case must stay.
    setIni(data(), "upload", "status", "2");
    make("NSCAN");
    addCase("X0002", kPassing);
    upload();
    ASSERT_EQ(op.messages().size(), 1u);
    EXPECT_EQ(op.messages()[0].rfind("通知案件(X0002)Ftp上傳完成時,發生錯誤!!錯誤原因:", 0), 0u)
        << op.messages()[0];
    EXPECT_TRUE(keptLocally("X0002"));
}

TEST_F(FtpsUploadTest, AnUnreachableFileServerKeepsTheCase) {
    // Replaces the port from SetUp with one on which nothing listens. The running service hands
    // out the new value.
    setIni(data(), "ftps", "port", std::to_string(testing::FreePort()));
    make("NSCAN");
    addCase("X0003", kPassing);
    upload();
    ASSERT_EQ(op.messages().size(), 1u);
    // Only the start of the message is compared, because the rest is the reason given for the
    // failed connection.
    EXPECT_EQ(op.messages()[0].rfind("無法連上Ftp主機,錯誤原因:", 0), 0u) << op.messages()[0];
    EXPECT_TRUE(keptLocally("X0003"));
}

}  // namespace
}  // namespace qs
