// The download of an existing case against the reference case service (and
// vsftpd for FTPS): what the service hands out for a delivered, refused or
// unknown case, the HTTPS and FTPS downloads with their error texts, hostile
// and damaged archives, and the start-up of the modes that open a case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "control/case_download.h"
#include "control/control.h"
#include "control/scripted_operator.h"
#include "control/upload_commands.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "integration/support/vsftpd.h"
#include "service/case_download.h"
#include "service/zip_archive.h"
#include "store/case_files.h"
#include "support/error.h"
#include "support/file_utils.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;

// Creates the parent folders first, because a stream does not do so. Binary mode keeps the CR LF
// line ends as they are given, and an existing file is replaced.
void writeAll(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Page bytes longer than 1024, so that their digests tell them apart.
std::string page(const std::string& tag) {
    // Pages differ only in the tag at the very end: page("A") and page("B") have the same length
    // and differ in their last byte. Comparing only the first 1024 bytes would take them for the
    // same page.
    return "II*\0" + std::string(1100, 'p') + tag;
}

// The last line gets its CR LF too: {"1", "1"} becomes "1\r\n1\r\n", and an empty list becomes an
// empty file.
std::string lines(const std::vector<std::string>& l) {
    std::string out;
    for (const auto& s : l) out += s + "\r\n";
    return out;
}

// Names are relative to dir, with forward slashes, and include files in subfolders. Folders are
// not listed, so a tree of empty folders gives an empty result.
std::vector<std::string> sortedFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(e.path().lexically_relative(dir).generic_string());
    // Directory iteration has no fixed order; sorting lets the tests compare against a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// One entry of a raw archive: any name, optionally a symbolic link.
struct RawEntry {
    std::string name;
    // For a symbolic link these bytes are the path it points to.
    std::string bytes;
    bool symlink = false;
};

// An archive written with libzip directly, so that it can hold what
// CreateZip refuses to write.
void writeRawZip(const fs::path& file, const std::vector<RawEntry>& entries) {
    fs::create_directories(file.parent_path());
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const RawEntry& e : entries) {
        // The source does not copy the buffer, and libzip reads it only in zip_close. The entries
        // must therefore stay alive and unchanged until then, which the reference parameter
        // allows.
        zip_source_t* src = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(i, 0) << e.name;
        // For Unix entries the file mode sits in the upper 16 bits of the external attributes.
        // S_IFLNK | 0777 is 0xA1FF, so the value becomes 0xA1FF0000. The cast comes before the
        // shift to keep it unsigned.
        if (e.symlink)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // The archive is written to disk only here, so errors in reading the buffers or writing the
    // file show up at this call.
    ASSERT_EQ(zip_close(z), 0);
}

// Holds both ends of a download. Files written below data() decide what the service answers, while
// downloader() builds the client side, whose texts and errors are collected in the members at the
// end of the class.
class CaseDownloadTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, because the lines below read its service address and its
        // temporary folder.
        DemoServiceTest::SetUp();
        fs::create_directories(tmp.path() / "nopages");
        params.FUrl = service.baseUrl();
        params.FWork_no = "DEMO";
        params.FUserUnit = "U01";
        // HttpsDeliversTheJoinedUploadsWithImgAndAttArchives searches the service log for
        // "secret", so this value has to keep that word.
        params.FData = "secret data";
        params.FVerify = "v1";
    }

    // An upload as the service stores it: received/<case>/upload-NNN/case.zip.
    void deliver(const std::string& caseId, int n, const std::vector<ZipInput>& files) {
        // "upload-001" takes 10 characters and the terminator, so 16 bytes leave room for larger
        // numbers; snprintf never writes past the end.
        char name[16];
        std::snprintf(name, sizeof name, "upload-%03d", n);
        const fs::path dir = data() / "received" / caseId / name;
        fs::create_directories(dir);
        CreateZip(dir / "case.zip", files);
    }

    // The first upload of case C1: an application page, one ID copy and a PDF.
    void deliverFirst(const std::string& caseId = "C1", bool withAttachment = true) {
        // The lists run in parallel, line by line. The second line of Context.dat names page 002,
        // the second line of Context_DocNo.dat its document IDCP0001, and the second line of
        // DocDir.dat the folder IDCP0001(1). A page added to one list needs its line in the
        // others.
        std::vector<ZipInput> files{
            {"001_LNAP00010100002.tif", {}, page("A")},
            {"002_IDCP00010100001.tif", {}, page("B")},
            {"Context.dat", {}, lines({"001_LNAP00010100002.tif", "002_IDCP00010100001.tif"})},
            {"Context_DocNo.dat", {}, lines({"LNAP0001", "IDCP0001"})},
            {"DocDir.dat", {}, lines({"LNAP0001", "IDCP0001(1)"})},
            {"CaseDocNo.dat", {}, lines({"LNAP0001", "IDCP0001(1)"})},
            {"CaseDocNo_Copies.dat", {}, lines({"1", "1"})},
            {"FormCode_Name.dat",
             {},
             lines({"LNAP00010100002_貸款申請書第1頁", "IDCP00010100001_身分證正面"})},
        };
        // Without the PDF and its list the service hands out no att.zip, and no AttFile folder
        // appears after the download.
        if (withAttachment) {
            files.push_back({"a.pdf", {}, "%PDF-1.4 attachment"});
            files.push_back({"AttContext.dat", {}, lines({"a.pdf"})});
        }
        deliver(caseId, 1, files);
    }

    // The supplement: the whole case again plus a second ID copy.
    void deliverSecond(const std::string& caseId = "C1") {
        // Pages A and B are byte for byte those of the first upload, so only page C is new when
        // the service joins the two.
        deliver(
            caseId, 2,
            {
                {"001_LNAP00010100002.tif", {}, page("A")},
                {"002_IDCP00010100001.tif", {}, page("B")},
                {"003_IDCP00010100001.tif", {}, page("C")},
                {"Context.dat",
                 {},
                 lines({"001_LNAP00010100002.tif", "002_IDCP00010100001.tif", "003_IDCP00010100001.tif"})},
                {"Context_DocNo.dat", {}, lines({"LNAP0001", "IDCP0001", "IDCP0001"})},
                {"DocDir.dat", {}, lines({"LNAP0001", "IDCP0001(1)", "IDCP0001(2)"})},
                {"CaseDocNo.dat", {}, lines({"LNAP0001", "IDCP0001(1)", "IDCP0001(2)"})},
                {"CaseDocNo_Copies.dat", {}, lines({"1", "1", "1"})},
                {"FormCode_Name.dat",
                 {},
                 lines({"LNAP00010100002_貸款申請書第1頁", "IDCP00010100001_身分證正面",
                        "IDCP00010100001_身分證正面"})},
            });
    }

    // The file is replaced as a whole. Each call drops the sections set before it, so a test has
    // to pass all the settings it needs at once.
    void serviceIni(const std::string& text) { writeAll(data() / "service.ini", text); }

    // Each call makes a new CaseDownload, but they share params, transfer, downloadErrMsg and the
    // two text lists. The lists keep growing during a test. The callbacks hold this, so a
    // downloader must not outlive the fixture.
    std::unique_ptr<CaseDownload> downloader(const fs::path& caFile = {}) {
        CaseDownloadUi ui;
        ui.showWait = [this](const std::string& t) { waits.push_back(t); };
        ui.message = [this](const std::string& t) { messages.push_back(t); };
        return std::make_unique<CaseDownload>(client, params, transfer, downloadErrMsg, TextLookup{},
                                              kDefaultParamKey, ui, caFile);
    }
    fs::path folder(const std::string& name) {
        const fs::path f = tmp.path() / "dl" / name;
        fs::create_directories(f);
        return f;
    }

    SessionParams params;
    // Members are constructed in the order of their declaration, so params has to stay above the
    // client that is built from it.
    ServiceClient client{params};
    TransferInfo transfer;
    std::string downloadErrMsg;
    std::vector<std::string> waits, messages;
};

TEST_F(CaseDownloadTest, HttpsDeliversTheJoinedUploadsWithImgAndAttArchives) {
    deliverFirst();
    deliverSecond();
    const fs::path dl = folder("C1");
    auto d = downloader();
    ASSERT_TRUE(d->DownloadCase(dl, "C1")) << downloadErrMsg;
    EXPECT_TRUE(messages.empty());
    // One wait text for the whole download; the FTPS test expects the same text with Ftp in place
    // of Http.
    EXPECT_EQ(waits, std::vector<std::string>{"案件下載中(Http),請稍候"});
    EXPECT_FALSE(d->httpFailed());

    EXPECT_TRUE(fs::exists(dl / "C1.zip")) << "the HTTPS archive stays";
    EXPECT_TRUE(fs::exists(dl / "img.zip"));
    EXPECT_TRUE(fs::exists(dl / "att.zip"));
    EXPECT_EQ(ReadAll(dl / "AttFile/a.pdf"), "%PDF-1.4 attachment");
    // The later upload adds only its new page; the pages are renumbered.
    EXPECT_EQ(ReadPageList(dl),
              (std::vector<std::string>{"001_LNAP00010100002.tif", "002_IDCP00010100001.tif",
                                        "003_IDCP00010100001.tif"}));
    // The names alone would not show a mix-up of the two ID copies, as both carry the same form
    // code. The bytes show that number 003 is really the page of the supplement.
    EXPECT_EQ(ReadAll(dl / "001_LNAP00010100002.tif"), page("A"));
    EXPECT_EQ(ReadAll(dl / "003_IDCP00010100001.tif"), page("C"));
    EXPECT_EQ(ReadDocDirList(dl), (std::vector<std::string>{"LNAP0001", "IDCP0001(1)", "IDCP0001(2)"}));
    EXPECT_EQ(ReadAll(dl / "CaseDocNo.dat"), lines({"LNAP0001", "IDCP0001(1)", "IDCP0001(2)"}));
    EXPECT_EQ(ReadAll(dl / "AttContext.dat"), lines({"a.pdf"}));
    // One form code for each page, in page order and with repeats: the ID form appears twice
    // because two of its copies were delivered.
    EXPECT_EQ(LoadInitialForms(dl),
              (std::vector<std::string>{"LNAP00010100002", "IDCP00010100001", "IDCP00010100001"}));
    EXPECT_EQ(service.log().find("secret"), std::string::npos) << "credentials stay out of the log";
}

TEST_F(CaseDownloadTest, EveryAnswerOfTheServiceHasItsOutcome) {
    deliverFirst("C1", false);
    writeAll(data() / "received/C2/refused.txt", "影像不清晰\r\n");
    struct Case {
        const char* caseId;
        // The return value alone does not tell whether an archive arrived: C3 returns true, yet
        // leaves an error text and no archive.
        bool result;         // DownloadCaseHttp
        std::string errMsg;  // FErrMsg afterwards
        bool archiveKept;
    };
    const Case cases[] = {
        {"C1", true, "", true},
        {"C2", false, "錯誤原因:影像不清晰。", false},
        {"C3", true, "找不到影像", false},  // never received: the short answer NO_FILE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caseId);
        // params is shared by all rounds, so a text left by one case could otherwise pass for the
        // answer of the next.
        params.FErrMsg.clear();
        const fs::path dl = folder(c.caseId);
        EXPECT_EQ(downloader()->DownloadCaseHttp(dl, c.caseId), c.result);
        EXPECT_EQ(params.FErrMsg, c.errMsg);
        EXPECT_EQ(fs::exists(dl / (std::string(c.caseId) + ".zip")), c.archiveKept);
    }
    EXPECT_TRUE(fs::exists(tmp.path() / "dl/C1/001_LNAP00010100002.tif"));
    EXPECT_FALSE(fs::exists(tmp.path() / "dl/C1/AttFile")) << "no attachments: no att.zip";

    // A refused case: the message at once, and the start-up goes on (true).
    auto d = downloader();
    EXPECT_TRUE(d->DownloadCase(folder("C2b"), "C2"));
    // DownloadCaseHttp returned false for this refusal, but DownloadCase returns true. This flag
    // is what tells the case apart from one that was really downloaded.
    EXPECT_TRUE(d->httpFailed());
    // The text is made of the case number, a fixed sentence and then the reason that
    // DownloadCaseHttp leaves in FErrMsg.
    EXPECT_EQ(messages, std::vector<std::string>{"C2載入異動影像時,網路發生錯誤錯誤原因:影像不清晰。"});

    // The transfer information refuses, or has nothing to transfer.
    serviceIni("[transfer]\r\nC4=停用\r\nC5=nodata\r\n");
    // A text set for a case in [transfer] comes back as the reason of the refusal, while the word
    // nodata counts as success with nothing to fetch.
    EXPECT_FALSE(downloader()->DownloadCase(folder("C4"), "C4"));
    EXPECT_EQ(downloadErrMsg, "取案件下載資訊失敗,錯誤原因:停用");
    // An upload does exist for C5, so the empty folder below can only come from the nodata setting
    // and not from a missing case.
    deliverFirst("C5");
    EXPECT_TRUE(downloader()->DownloadCase(folder("C5"), "C5"));
    EXPECT_TRUE(sortedFiles(tmp.path() / "dl/C5").empty()) << "nodata: nothing is downloaded";

    // An ended web session brings the login page.
    serviceIni("[session]\r\nverify=other\r\n");
    EXPECT_FALSE(downloader()->DownloadCaseHttp(folder("C1x"), "C1"));
    EXPECT_EQ(params.FErrMsg, "錯誤原因:閒置過久或被登出,請重新登入");
    EXPECT_TRUE(sortedFiles(tmp.path() / "dl/C1x").empty()) << "the login page is not kept as the archive";

    // The service cannot be reached: code and text with a space between.
    params.FUrl = "http://127.0.0.1:1/";
    // Changing FUrl cuts off later requests to the service as well, so this step stands last in
    // the test.
    EXPECT_FALSE(downloader()->DownloadCaseHttp(folder("C1y"), "C1"));
    // rfind with position 0 can match only at the start, which makes this a prefix check. What
    // follows the code is left open.
    EXPECT_EQ(params.FErrMsg.rfind("錯誤代碼:-1 ", 0), 0u) << params.FErrMsg;
}

TEST_F(CaseDownloadTest, HostileAndDamagedArchivesAreRefusedWhole) {
    const std::string good = page("A");
    struct Case {
        const char* caseId;
        std::vector<RawEntry> entries;
        const char* why;
    };
    // Each archive begins with a good page. If entries were written one by one as they are
    // checked, that page would already be in the folder when the bad name is reached.
    const Case cases[] = {
        {"H1", {{"001_LNAP00010100002.tif", good}, {"../../escape.txt", "x"}}, "climbs out"},
        {"H2", {{"001_LNAP00010100002.tif", good}, {"/tmp/qs-absolute.txt", "x"}}, "absolute"},
        {"H3", {{"001_LNAP00010100002.tif", good}, {"link.tif", "/etc/passwd", true}}, "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caseId);
        // A file in archives is handed out as it is, which lets a test serve content that
        // deliver() cannot make.
        writeRawZip(data() / "archives" / (std::string(c.caseId) + ".zip"), c.entries);
        const fs::path dl = folder(c.caseId);
        try {
            downloader()->DownloadCase(dl, c.caseId);
            // Reached only when no exception was thrown. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "the archive was accepted";
        } catch (const UnsafeNameError& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        // The downloaded archive itself stays in the folder; it must be the only file there.
        EXPECT_EQ(sortedFiles(dl), std::vector<std::string>{std::string(c.caseId) + ".zip"})
            << "nothing unpacked";
    }
    // From dl/H1 the entry "../../escape.txt" leads exactly to this place, so the file would show
    // up here if it had been unpacked.
    EXPECT_FALSE(fs::exists(tmp.path() / "escape.txt"));

    // A hostile entry inside img.zip: the inner archive is refused whole too.
    const fs::path inner = tmp.path() / "inner.zip";
    // The name uses backslashes, which are ordinary characters in a Linux file name. The check has
    // to treat them as separators all the same.
    writeRawZip(inner, {{"001_LNAP00010100002.tif", good}, {"..\\..\\escape.txt", "x"}});
    // The outer archive holds nothing but img.zip, so the refusal has to come from the second
    // step, the unpacking of the inner archive.
    writeRawZip(data() / "archives/H4.zip", {{"img.zip", ReadAll(inner)}});
    const fs::path dl4 = folder("H4");
    EXPECT_THROW(downloader()->DownloadCase(dl4, "H4"), UnsafeNameError);
    EXPECT_FALSE(fs::exists(dl4 / "001_LNAP00010100002.tif"));

    // A damaged archive.
    writeAll(data() / "archives/D1.zip", "PK\x03\x04" + std::string(2000, 'z'));
    EXPECT_THROW(downloader()->DownloadCase(folder("D1"), "D1"), Error);
}

class CaseDownloadFtpsTest : public CaseDownloadTest {
  protected:
    void SetUp() override {
        // Tested before the base SetUp, so that a machine without a usable vsftpd skips the test
        // without preparing anything else. GTEST_SKIP returns from SetUp, and the test body is
        // then not run.
        if (std::string why = testing::VsftpdServer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
        CaseDownloadTest::SetUp();
        std::string error;
        ASSERT_TRUE(ftps.start(error)) << error;
    }
    // The port is a parameter so that a test can also name one where no server answers. Since
    // serviceIni replaces the file, a second call changes the settings for the downloads that
    // follow.
    void useFtps(int port) {
        serviceIni("[transfer]\r\ndefault=ftps\r\n[ftps]\r\nhost=127.0.0.1\r\nport=" + std::to_string(port) +
                   "\r\nuser=" + ftps.user() + "\r\npassword=" + ftps.password() +
                   "\r\nfolder=cases/{case_no}\r\nroot=" + ftps.home().string() + "\r\n");
    }
    testing::VsftpdServer ftps;
};

TEST_F(CaseDownloadFtpsTest, FtpsFlattensTheArchiveAndRemovesIt) {
    useFtps(ftps.port());
    deliverFirst();  // with an attachment: img.zip and att.zip inside
    const fs::path dl = folder("C1");
    // The certificate file of the test server goes to the downloader; the HTTPS tests leave it
    // empty.
    auto d = downloader(ftps.caFile());
    ASSERT_TRUE(d->DownloadCase(dl, "C1")) << downloadErrMsg;
    EXPECT_EQ(waits, std::vector<std::string>{"案件下載中(Ftp),請稍候"});
    // HTTPS differs on both points: there C1.zip stays in the folder, and the pages and
    // attachments are unpacked from the inner archives.
    EXPECT_EQ(sortedFiles(dl), (std::vector<std::string>{"att.zip", "img.zip"}))
        << "inner archives stay packed and the case archive goes";

    // Stored folders are dropped.
    writeRawZip(data() / "archives/C8.zip", {{"a/001_LNAP00010100002.tif", page("A")},
                                             {"a/b/Context.dat", lines({"001_LNAP00010100002.tif"})}});
    const fs::path dl8 = folder("C8");
    ASSERT_TRUE(downloader(ftps.caFile())->DownloadCase(dl8, "C8")) << downloadErrMsg;
    // Only the last part of each stored path is kept: a/b/Context.dat arrives as Context.dat
    // beside the page.
    EXPECT_EQ(sortedFiles(dl8), (std::vector<std::string>{"001_LNAP00010100002.tif", "Context.dat"}));

    // A case the file server does not have.
    EXPECT_FALSE(downloader(ftps.caFile())->DownloadCase(folder("C9"), "C9"));
    EXPECT_EQ(downloadErrMsg.rfind("錯誤原因:Ftp無法", 0), 0u) << downloadErrMsg;

    // A file server that does not answer.
    useFtps(1);
    EXPECT_FALSE(downloader(ftps.caFile())->DownloadCase(folder("C1b"), "C1"));
    EXPECT_EQ(downloadErrMsg.rfind("無法連上Ftp主機,錯誤原因:", 0), 0u) << downloadErrMsg;
    // The server's reason is followed or divided by a line break, so the text has more than one
    // line.
    EXPECT_NE(downloadErrMsg.find('\r'), std::string::npos);
}

// ---- the start-up of the modes that open a case ---------------------------

class CaseStartupTest : public CaseDownloadTest {
  protected:
    fs::path appData() const { return tmp.path() / "appdata"; }
    // The path repeats the properties set in make(): DEMO is the work_no and U01 the userunit,
    // followed by the mode. Changing one of them there means changing it here.
    fs::path workDir(const std::string& mode) const {
        return appData() / "C/QORVAScan/Scantemp/DEMO/U01" / mode;
    }
    // Startup is left to the caller, because some tests expect it to fail. Each property must be
    // accepted; the extra ones are set last, after the six common ones.
    std::unique_ptr<Control> make(const std::string& mode, const std::string& caseId,
                                  const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        ControlOptions options;
        options.appDataDir = appData();
        // The scan source is an empty folder, so the pages found in a case come from the download
        // or from the test itself.
        options.scannerSource = "folder:" + (tmp.path() / "nopages").string();
        auto control = std::make_unique<Control>(op, std::move(options));
        std::vector<std::pair<std::string, std::string>> props{
            {"url", service.baseUrl()}, {"mode", mode},     {"work_no", "DEMO"},
            {"userunit", "U01"},        {"caseid", caseId}, {"data", "d1"}};
        props.insert(props.end(), extra.begin(), extra.end());
        for (const auto& [name, value] : props) EXPECT_TRUE(control->SetProperty(name, value)) << name;
        return control;
    }
    // The operator collects messages and wait texts for the whole test. The controls are local to
    // the tests and are destroyed before this member, so they never hold a dead operator.
    ScriptedOperator op;
};

TEST_F(CaseStartupTest, EscanOpensTheCaseWithItsPagesExistingAndTheRequestedDocuments) {
    deliverFirst();
    deliverSecond();
    // IDCP0001 is divided and the case has two copies: a third entry adds a copy folder.
    auto control = make("ESCAN", "C1",
                        {{"modename", "補件掃描"},
                         {"WH_CATEGORY", "N"},
                         {"c_docnolist", "LNAP0001\tIDCP0001\tIDCP0001\tIDCP0001"}});
    ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
    EXPECT_TRUE(op.messages().empty()) << ::testing::PrintToString(op.messages());
    const Session& s = control->session();
    const fs::path caseDir = workDir("ESCAN") / "C1";

    // The request names IDCP0001 three times, and the case holds the folders (1) and (2), so (3)
    // is added with one copy. LNAP0001 is named once and stays as it is.
    EXPECT_EQ(ReadCaseDocList(caseDir),
              (std::vector<CaseDocEntry>{
                  {"LNAP0001", 1}, {"IDCP0001(1)", 1}, {"IDCP0001(2)", 1}, {"IDCP0001(3)", 1}}));
    // Each page has its own tag, so the bytes prove that it was sorted into the right folder,
    // which its number and form code alone would not.
    const std::pair<const char*, std::string> pages[] = {
        {"LNAP0001", page("A")}, {"IDCP0001(1)", page("B")}, {"IDCP0001(2)", page("C")}};
    for (const auto& [folder, bytes] : pages) {
        SCOPED_TRACE(folder);
        const std::vector<std::string> list = ReadPageList(caseDir / folder);
        // Fatal, because the next lines use list[0], which does not exist in an empty list.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(ReadAll(caseDir / folder / list[0]), bytes);
        EXPECT_TRUE(s.store->IsExistingPage(caseDir / folder / list[0])) << "a page from the server";
    }
    EXPECT_TRUE(fs::is_directory(caseDir / "IDCP0001(3)"));
    // The new folder IDCP0001(3) has no page, so the count stays at the three pages that came from
    // the service.
    EXPECT_EQ(s.store->ExistImgList().size(), 3u);
    EXPECT_EQ(s.LastInitFormidList,
              (std::vector<std::string>{"LNAP00010100002", "IDCP00010100001", "IDCP00010100001"}));
    EXPECT_EQ(s.tree->Current.FCurCaseID, "C1") << "ESCAN selects the case";
    EXPECT_NE(s.tree->Lines().at(1).find("C1-3頁"), std::string::npos) << s.tree->Lines().at(1);
    EXPECT_TRUE(fs::exists(caseDir / "a.pdf")) << "the attachment reaches the case";
    EXPECT_NE(std::find(op.waitTexts().begin(), op.waitTexts().end(), "案件下載中(Http),請稍候"),
              op.waitTexts().end());
    std::string refusal;
    // The counterpart of the failed download further down: after a complete download nothing keeps
    // the case from being sent.
    EXPECT_FALSE(RefusesFailedDownloadCase(s, "C1", refusal));
}

TEST_F(CaseStartupTest, DscanOfAnOldCaseAppliesTheRequestedCopiesAndSelectsNothing) {
    deliverFirst("C1", false);
    auto control = make("DSCAN", "C1",
                        {{"is_oldcase", "Y"}, {"WH_CATEGORY", "N"}, {"c_docnolist", "LNAP0001\tLNAP0001"}});
    ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
    const Session& s = control->session();
    // LNAP0001 listed twice: 2 copies; IDCP0001(1) not listed: 0.
    EXPECT_EQ(ReadCaseDocList(workDir("DSCAN") / "C1"),
              (std::vector<CaseDocEntry>{{"LNAP0001", 2}, {"IDCP0001(1)", 0}}));
    EXPECT_TRUE(s.store->ExistImgList().empty()) << "only ESCAN knows existing pages";
    EXPECT_TRUE(s.LastInitFormidList.empty());
    EXPECT_TRUE(s.tree->Current.FCurCaseID.empty()) << "DSCAN selects no case";
}

TEST_F(CaseStartupTest, AFailedHttpsDownloadGoesOnEmptyAndTheCaseIsNeverSentInThatSession) {
    writeAll(data() / "received/C2/refused.txt", "影像不清晰\r\n");
    auto control = make("ESCAN", "C2");
    // A refused case does not stop the start-up: it returns true, one message is shown and the
    // case opens with 0 pages.
    ASSERT_TRUE(control->Startup());
    EXPECT_EQ(op.messages(), std::vector<std::string>{"C2載入異動影像時,網路發生錯誤錯誤原因:影像不清晰。"});
    Session& s = control->session();
    EXPECT_TRUE(s.params.FLoaded);
    EXPECT_EQ(s.tree->Lines().at(1), "  C2-0頁 #1");
    const std::string why =
        "C2案件原有影像下載失敗,上傳將缺少原有影像,本次作業不可上傳此案件,請重新進入後再作業";
    std::string refusal;
    EXPECT_TRUE(RefusesFailedDownloadCase(s, "C2", refusal));
    EXPECT_EQ(refusal, why);
    // Empty, after a page was added, and after the page changed the case
    // number it holds: the upload button says why, once, and sends nothing.
    const fs::path doc = workDir("ESCAN") / "C2" / "LNAP0001";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            fs::create_directories(doc);
            writeAll(doc / "001_LNAP00010100002.tif", page("N"));
            // The document is entered in the case before the page is entered in the document, and
            // the tree is built last so that it shows both.
            s.store->EditCaseDocList('A', -1, 1, "LNAP0001", "C2");
            s.store->EditPageList('A', -1, "001_LNAP00010100002.tif", "LNAP0001", "C2");
            s.tree->BuildTree();
        }
        if (round == 2) {
            // The session now carries another case number, yet the refusal must still name C2, the
            // case whose download failed.
            EXPECT_TRUE(control->SetProperty("caseid", "C3"));
        }
        // The messages of the start-up and of earlier rounds are still in the list, so the test
        // counts what this one click adds.
        const size_t before = op.messages().size();
        TransBtnClick(*control);
        ASSERT_EQ(op.messages().size(), before + 1) << ::testing::PrintToString(op.messages());
        EXPECT_EQ(op.messages().back(), why);
        // The first upload of a case is stored under this name, so its absence shows that nothing
        // reached the service.
        EXPECT_FALSE(fs::exists(data() / "received/C2/upload-001"));
    }
}

TEST_F(CaseStartupTest, AHostileArchiveOrARefusedTransferStopsTheStartUp) {
    writeRawZip(data() / "archives/H1.zip",
                {{"001_LNAP00010100002.tif", page("A")}, {"../../escape.txt", "x"}});
    {
        auto control = make("ESCAN", "H1");
        EXPECT_FALSE(control->Startup());
        ASSERT_EQ(op.messages().size(), 1u);
        // Only the beginning of the message is fixed: the case number, the sentence and the name
        // of the entry. The detail after it is left open.
        EXPECT_EQ(
            op.messages()[0].rfind("H1載入異動影像時,影像檔無法解開:archive entry \"../../escape.txt\"", 0),
            0u)
            << op.messages()[0];
        EXPECT_FALSE(control->params().FLoaded);
        EXPECT_TRUE(ReadCaseDocList(workDir("ESCAN") / "H1").empty()) << "nothing reaches the case";
        // The settings are requested later in the start-up, so a count of 0 shows that it ended at
        // the archive.
        EXPECT_EQ(requestsTo("QORVAC01/settings"), 0) << "the start-up stopped";
    }
    serviceIni("[transfer]\r\nC4=停用\r\n");
    {
        ScriptedOperator fresh;
        // Swapping in a new operator empties the message list for the second half. This is
        // possible here because the block above has ended and its control, which used op, is gone.
        std::swap(op, fresh);
        auto control = make("DSCAN", "C4");
        EXPECT_FALSE(control->Startup());
        EXPECT_EQ(op.messages(),
                  std::vector<std::string>{"C4載入異動影像時,網路發生錯誤取案件下載資訊失敗,錯誤原因:停用"});
    }
}

// The headless runner opens the case in every mode that works on one.
TEST_F(CaseStartupTest, RunnerStartsEveryCaseModeWithTheHandedOverCase) {
    deliverFirst("C1", false);
    const fs::path nopages = tmp.path() / "nopages";
    // Runs the real program once for each mode, with the properties of make() written to a file.
    for (const char* mode : {"ESCAN", "DSCAN", "RSCAN", "FSCAN"}) {
        SCOPED_TRACE(mode);
        const fs::path props = tmp.path() / (std::string(mode) + ".props");
        writeAll(props,
                 "url=" + service.baseUrl() + "\nmode=" + mode + "\nwork_no=DEMO\nuserunit=U01\ncaseid=C1\n");
        std::string out;
        // XDG_DATA_HOME moves the program's data into the temporary folder, so the run neither
        // finds nor leaves cases in the user's own data.
        const int rc = testing::RunProgram({"env", "XDG_DATA_HOME=" + (tmp.path() / "xdg").string(),
                                            std::string(QS_BIN_DIR) + "/qorvascan-tool", "run", "--props",
                                            props.string(), "--source", "folder:" + nopages.string(), "tree"},
                                           out);
        EXPECT_EQ(rc, 0) << out;
        // The case appears in the tree in all four modes, but only these two show the two
        // delivered pages; the others show it with 0.
        const bool downloads = std::string(mode) == "ESCAN" || std::string(mode) == "DSCAN";
        EXPECT_NE(out.find(downloads ? "  C1-2頁 #1" : "  C1-0頁 #1"), std::string::npos) << out;
        if (downloads) {
            EXPECT_NE(out.find("IDCP0001"), std::string::npos) << out;
        }
    }
    // Counted over all four runs, so an additional request in RSCAN or FSCAN would fail here even
    // if the tree looked right.
    EXPECT_EQ(requestsTo("QORVAC04/case"), 2) << "only ESCAN and DSCAN download";
}

}  // namespace
}  // namespace qs
