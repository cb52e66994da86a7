// The start-up's reference data against the real case service serving the
// demo work type: tables, derived values, settings archives, failures, and
// the command line over HTTPS.
#include <gtest/gtest.h>
#include <utime.h>
#include <zip.h>

#include <ctime>
#include <fstream>
#include <pugixml.hpp>
#include <set>

#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "service/reference_data.h"
#include "service/zip_archive.h"
#include "support/list_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
// Runs the reference data loader in-process against a running demo service, then the command line
// tool against the same service over HTTPS. Tests steer the service by rewriting files below its
// data folder while it runs, and the next request shows the effect. Results are read from the
// objects the loader shares with the fixture (tables for the rows, params.FErrMsg for the reason
// of a failure) and from the settings folders on disk. The server time has to be loaded before
// single tables or settings are asked for. This helper replaces the whole service.ini, so each
// call also drops the sections an earlier call wrote.
void setIni(const fs::path& dataDir, const std::string& text) {
    std::ofstream(dataDir / "service.ini", std::ios::binary) << text;
}

// The reference data loader on the demo service.
class DemoService : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        DemoServiceTest::SetUp();
        params.FUrl = service.baseUrl();
        params.FWork_no = "DEMO";
    }

    // The declaration order matters: client is built from params, and loader from tables, client
    // and params, so loader has to stay last. All four exist before SetUp fills in the URL and the
    // work type.
    SessionParams params;
    ServiceClient client{params};
    RefTables tables;
    ReferenceLoader loader{tables, client, params};
};

TEST_F(DemoService, LoadsTheDemoWorkTypeAndItIsConsistent) {
    std::string failure;
    ASSERT_TRUE(loader.LoadReferenceData(false, &failure)) << failure << params.FErrMsg;
    EXPECT_EQ(requestsTo("serversampleforocx"), 0) << "samples are asked for in SAMPLESCAN only";
    EXPECT_EQ(tables.FServerDate.size(), 8u);
    EXPECT_LE(std::abs(tables.FServerTimeOffset), 5);

    // Only the rows of the work type arrive.
    for (int mode = 1; mode <= kRefTableCount; ++mode) {
        const RefTable& t = tables.Table(static_cast<RefTableId>(mode));
        SCOPED_TRACE(RefTableName(static_cast<RefTableId>(mode)));
        EXPECT_EQ(t.Header(), RefTableHeader(static_cast<RefTableId>(mode)));
        EXPECT_GT(t.RowCount(), 0u);
        // Rows are numbered from 1 to RowCount(), with the header kept apart. CARD is the other
        // work type the service holds, so finding it in a row would mean the rows were not
        // filtered.
        for (std::size_t r = 1; r <= t.RowCount(); ++r) EXPECT_EQ(t.Row(r).find("CARD"), std::string::npos);
    }

    const RefTable& docs = tables.Doc_Inf_List;
    const RefTable& forms = tables.FORM_INF_List;
    auto docRow = [&](const std::string& docNo, const std::string& version) {
        return RefTables::FindRow(docs, {"DOC_NO", "DOC_VERSION"}, {docNo, version});
    };
    // FindRow answers 0 when no row matches, which is free for that use because rows start at 1.
    // FormIndexOf below counts differently: there a negative result is the miss and 0 is a hit.
    auto isDoc = [&](const std::string& docNo) { return RefTables::FindRow(docs, {"DOC_NO"}, {docNo}) != 0; };
    auto isForm = [&](const std::string& formId) { return tables.FormIndexOf(formId) >= 0; };

    // Every form: 15 characters, DocNo + page kind + version of a listed document.
    std::set<std::string> anchors;
    for (std::size_t r = 1; r <= forms.RowCount(); ++r) {
        const std::string id = forms.Field("T1.FORM_ID", r);
        SCOPED_TRACE(id);
        // Stops here on a wrong length, because substr(10, 5) below throws when the id is shorter
        // than ten characters. For example LNAP00010100002 splits into document LNAP0001, page
        // kind 01 and version 00002.
        ASSERT_EQ(id.size(), 15u);
        EXPECT_EQ(id.substr(0, 8), forms.Field("T1.DOC_NO", r));
        EXPECT_EQ(id.substr(10, 5), forms.Field("T1.DOC_VERSION", r));
        EXPECT_NE(docRow(id.substr(0, 8), id.substr(10, 5)), 0u);
        anchors.insert(forms.Field("T1.ANCHOR", r));
    }
    EXPECT_EQ(anchors, (std::set<std::string>{"0", "1", "2"})) << "NONE, ANCHOR and FRAME forms";

    // Divided and not, warehouse and not, limited validity, main forms.
    std::set<std::string> divided, warehouse;
    bool expired = false, notYetValid = false;
    for (std::size_t r = 1; r <= docs.RowCount(); ++r) {
        divided.insert(docs.Field("IS_DOC_DIV", r));
        warehouse.insert(docs.Field("IS_IN_WH", r));
        const std::string stop = docs.Field("STOP_DATE", r), start = docs.Field("START_DATE", r);
        // Dates are fixed-width year-month-day text, so string order is date order: "20000101"
        // sorts before "29991231". An empty stop date has to be left out first, since it would
        // sort before any server date and count as expired.
        expired |= !stop.empty() && stop < tables.FServerDate;
        notYetValid |= start > tables.FServerDate;
    }
    EXPECT_EQ(divided, (std::set<std::string>{"N", "Y"}));
    EXPECT_EQ(warehouse, (std::set<std::string>{"N", "Y"}));
    // Holds as long as the demo data has a document already stopped and another not yet started on
    // the day the test runs.
    EXPECT_TRUE(expired && notYetValid);
    EXPECT_GE(docs.RowCount(), 12u);
    EXPECT_FALSE(tables.IN_WH_DocNoList.empty());

    // Dependencies name listed documents; the latest forms are listed forms.
    const RefTable& dm = tables.DM_FORM_INF_List;
    for (std::size_t r = 1; r <= dm.RowCount(); ++r) {
        EXPECT_NE(docRow(dm.Field("MAIN_FORM_ID", r), dm.Field("DOC_VERSION", r)), 0u);
        // Checks the required and the excluded documents in one pass. The comma put between the
        // two lists keeps the last number of one from running into the first number of the other.
        for (const auto& d : SplitCommaList(dm.Field("DEPE_FORM_ID", r) + "," + dm.Field("MUTEX_FORM_ID", r)))
            EXPECT_TRUE(isDoc(d)) << d;
    }
    const RefTable& latest = tables.LASTEST_FORM_INF_List;
    for (std::size_t r = 1; r <= latest.RowCount(); ++r) {
        EXPECT_TRUE(isForm(latest.Field("FORM_ID", r)));
        EXPECT_EQ(tables.DocNoOfForm(latest.Field("FORM_ID", r)), latest.Field("DOC_NO", r));
    }

    // Eleven check rules with their messages; the work parameters.
    for (int n = 1; n <= kOMRRuleCount; ++n) EXPECT_FALSE(tables.Rule(n).Message.empty()) << n;
    EXPECT_FALSE(tables.Rule(8).ShowInList);
    EXPECT_TRUE(tables.Rule(1).ShowInList);
    const WorkParams& p = tables.Params;
    // The configured path is compared as text and not used as a folder: the settings below are
    // unpacked under the test's own temporary directory.
    EXPECT_EQ(p.LOCAL_PATH, "C:\\QORVAScan\\");
    EXPECT_EQ(p.MAX_UPLOAD_SIZE, "20");
    EXPECT_NE(p.SCAN_HINT.find("%s"), std::string::npos);
    for (const auto& list : {p.DivPageFormIDs(), p.GuideFormIDs(), p.NoSaveFormIDs()}) {
        EXPECT_FALSE(list.empty());
        for (const auto& id : list) EXPECT_TRUE(isForm(id)) << id;
    }

    // The settings arrive, and the templates refer to forms, documents and
    // fields that exist.
    const fs::path omr = tmp.path() / "local/OMRSITE";
    ASSERT_TRUE(loader.LoadSettings(SettingsSet::OMR, omr)) << params.FErrMsg;
    int templates = 0;
    // Each template is named after its form, so the file name without its extension has to be a
    // listed form id.
    for (const auto& entry : fs::directory_iterator(omr / "DEMO")) {
        const std::string formId = entry.path().stem().string();
        SCOPED_TRACE(formId);
        EXPECT_TRUE(isForm(formId));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(entry.path().c_str()));
        ++templates;
        // Under these two types an entry points at a field of another form. That form has to be
        // listed, have a template of its own in the same folder, and carry the named column under
        // settype2.
        for (const char* type : {"settype3", "settype8"}) {
            for (pugi::xml_node field : doc.child("form").child(type).children()) {
                for (pugi::xml_node rel : field.children()) {
                    const std::string rela = rel.attribute("relaformid").value();
                    ASSERT_TRUE(isForm(rela)) << rela;
                    pugi::xml_document related;
                    ASSERT_TRUE(related.load_file((omr / "DEMO" / (rela + ".xml")).c_str()));
                    // pugixml returns an empty node for a child that is not found, and looking
                    // further into an empty node is allowed. The chain therefore needs no checks
                    // in between and ends as false if a level is missing.
                    EXPECT_TRUE(
                        related.child("form").child("settype2").child(rel.attribute("rela_col_name").value()))
                        << rel.attribute("rela_col_name").value();
                }
            }
        }
        // Here the attribute relaformid holds a document number in spite of its name, so it is
        // looked up among the documents and not among the forms.
        for (const char* type : {"settype4", "settype5"}) {
            for (pugi::xml_node field : doc.child("form").child(type).children())
                for (pugi::xml_node rel : field.children())
                    EXPECT_TRUE(isDoc(rel.attribute("relaformid").value()));
        }
    }
    // Without a lower bound an archive with no templates would pass, because the loop above would
    // have nothing to check.
    EXPECT_GE(templates, 3);

    const std::string lng = testing::ReadAll(data() / "Language.Lng");
    EXPECT_NE(lng.find("[zh_tw]"), std::string::npos);
    EXPECT_NE(lng.find("[en]"), std::string::npos);
}

TEST_F(DemoService, SamplesAndAnotherWorkType) {
    // The loader reads the work type from the shared params when it loads, so changing it here is
    // enough to get the rows of CARD.
    params.FWork_no = "CARD";
    ASSERT_TRUE(loader.LoadReferenceData(true)) << params.FErrMsg;
    EXPECT_EQ(tables.SampleFormIDList, (std::vector<std::string>{"CDAP00010100001"}));
    EXPECT_EQ(tables.FORM_INF_List.RowCount(), 1u);
    EXPECT_EQ(tables.LASTEST_FORM_INF_List.RowCount(), 1u) << "table 7 is filtered through the documents";
}

TEST_F(DemoService, TheFirstFailingRequestStopsTheLoad) {
    // A fifth table whose columns do not match what the control asks for.
    std::ofstream(data() / "tables/5.txt", std::ios::binary) << "T1.WORK_NO,T1.MEMO_TYPE\r\nDEMO!@!01\r\n";
    std::string failure;
    EXPECT_FALSE(loader.LoadReferenceData(false, &failure));
    EXPECT_EQ(failure, "取常用片語資訊時,網路發生錯誤!!");
    EXPECT_EQ(params.FErrMsg, "錯誤原因:欄位清單不符");
    EXPECT_EQ(requestsTo("QORVAC01/tables"), 5) << "tables 6 and 7 are not requested";
    // A failed load is not rolled back: the refused table and the one not reached stay empty,
    // while a table received before the failure keeps its rows.
    EXPECT_EQ(tables.MEMO_INF_List.RowCount(), 0u);
    EXPECT_EQ(tables.WORK_INF_List.RowCount(), 0u);
    EXPECT_GT(tables.CHECK_RULE_INF_List.RowCount(), 0u);

    // The login page instead of an answer.
    setIni(data(), "[session]\r\nexpired=1\r\n");
    EXPECT_FALSE(loader.LoadReferenceData(false, &failure));
    // This load already fails at the server time, its first request. The failure text names the
    // step that failed, and FErrMsg gives the reason.
    EXPECT_EQ(failure, "取主機時間時,網路發生錯誤!!");
    EXPECT_EQ(params.FErrMsg, "錯誤原因:閒置過久或被登出,請重新登入");

    // Nobody listening.
    service.stop();
    EXPECT_FALSE(loader.LoadTable(RefTableId::Doc_Inf_List));
    // rfind with position 0 tests for a prefix, so the wording after the code is left open. Code
    // -1 reports that no usable connection came about; a refusal by the service starts with 錯誤原因
    // instead.
    EXPECT_EQ(params.FErrMsg.rfind("錯誤代碼:-1,", 0), 0u) << params.FErrMsg;
}

TEST_F(DemoService, TheParameterKeyIsASettingOnBothSides) {
    setIni(data(), "[cipher]\r\nkey=Zq 81\r\n");
    // Succeeds although the two keys already differ, so the failure that follows comes from the
    // table request.
    ASSERT_TRUE(loader.LoadServerTime()) << params.FErrMsg;  // the check time of the table requests
    // The default key no longer deciphers on the service (which check fails
    // first depends on the random offset).
    EXPECT_FALSE(loader.LoadTable(RefTableId::Doc_Inf_List));
    EXPECT_EQ(params.FErrMsg.rfind("錯誤原因:", 0), 0u) << params.FErrMsg;

    // Shares tables, client and params with the first loader and differs in the key alone. The
    // server time loaded above is kept in tables, so it need not be fetched again.
    ReferenceLoader keyed(tables, client, params, {}, "Zq 81");
    EXPECT_TRUE(keyed.LoadTable(RefTableId::Doc_Inf_List)) << params.FErrMsg;
    EXPECT_GT(tables.Doc_Inf_List.RowCount(), 0u);
}

TEST_F(DemoService, SettingsAreDownloadedOnlyWhenChanged) {
    ASSERT_TRUE(loader.LoadServerTime()) << params.FErrMsg;
    const fs::path folder = tmp.path() / "local/OMRSITE";
    const fs::path stampFile = folder / "LastDateTime.dat";

    ASSERT_TRUE(loader.LoadSettings(SettingsSet::OMR, folder)) << params.FErrMsg;
    EXPECT_TRUE(fs::exists(folder / "OMRSet.zip"));
    EXPECT_TRUE(fs::exists(folder / "DEMO/LNAP00010100002.xml"));
    const auto stamp = readList(stampFile);
    ASSERT_EQ(stamp.size(), 1u);
    // The stamp has 14 digits, the date followed by the time of day. Its date part is the server's
    // date as loaded into tables.
    EXPECT_EQ(stamp[0].substr(0, 8), tables.FServerDate);
    EXPECT_EQ(stamp[0].size(), 14u);

    // Nothing newer: "nodata", the folder and its stamp stay as they are.
    writeList(stampFile, {"29991231235959"});
    // The deleted template serves as a marker: it would come back if the archive were unpacked
    // again.
    fs::remove(folder / "DEMO/CRDT00010100001.xml");
    ASSERT_TRUE(loader.LoadSettings(SettingsSet::OMR, folder)) << params.FErrMsg;
    EXPECT_FALSE(fs::exists(folder / "OMRSet.zip")) << "the refusal leaves no archive behind";
    EXPECT_FALSE(fs::exists(folder / "DEMO/CRDT00010100001.xml"));
    EXPECT_EQ(readList(stampFile), (std::vector<std::string>{"29991231235959"}));
    EXPECT_EQ(client.AnswerLines().front(), "nodata");

    // A template changed after the last download: fetched again.
    writeList(stampFile, {"20000101000000"});
    ASSERT_TRUE(loader.LoadSettings(SettingsSet::OMR, folder)) << params.FErrMsg;
    EXPECT_TRUE(fs::exists(folder / "DEMO/CRDT00010100001.xml"));
    EXPECT_NE(readList(stampFile).front(), "20000101000000");

    // A failed download keeps the files and the old stamp.
    writeList(stampFile, {"20000101000000"});
    setIni(data(), "[session]\r\nexpired=1\r\n");
    EXPECT_FALSE(loader.LoadSettings(SettingsSet::OMR, folder));
    EXPECT_EQ(params.FErrMsg, "錯誤原因:閒置過久或被登出,請重新登入");
    EXPECT_EQ(readList(stampFile), (std::vector<std::string>{"20000101000000"}));
    EXPECT_TRUE(fs::exists(folder / "DEMO/CRDT00010100001.xml"));

    // The key-in settings have their own folder and stamp.
    setIni(data(), "");
    const fs::path keyin = tmp.path() / "local/Site";
    ASSERT_TRUE(loader.LoadSettings(SettingsSet::KeyIn, keyin)) << params.FErrMsg;
    EXPECT_TRUE(fs::exists(keyin / "KeyinSet.zip"));
    EXPECT_TRUE(fs::exists(keyin / "DEMO/CONT00010100001.xml"));
    EXPECT_TRUE(fs::exists(keyin / "LastDateTime.dat"));
}

TEST_F(DemoService, AHostileSettingsArchiveIsRefusedAndNothingIsWritten) {
    ASSERT_TRUE(loader.LoadServerTime()) << params.FErrMsg;
    // The service hands out a prepared archive with an entry that climbs out.
    {
        int err = 0;
        // ZIP_TRUNCATE discards the entries of the demo archive, so the two added below are the
        // whole content.
        zip_t* z = zip_open((data() / "settings/OMRSet.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        // libzip reads these buffers when the archive is closed and does not copy them before, so
        // they have to live until zip_close. The sizes passed leave out the terminating zero.
        static const char good[] = "<form/>", evil[] = "owned";
        zip_file_add(z, "DEMO/X.xml", zip_source_buffer(z, good, sizeof good - 1, 0), 0);
        zip_file_add(z, "../../evil.txt", zip_source_buffer(z, evil, sizeof evil - 1, 0), 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    // The extra level "box" keeps the climbing entry inside the temporary directory: two steps up
    // from local/box/OMRSITE is local, so the file would appear as local/evil.txt, the path
    // checked below.
    const fs::path folder = tmp.path() / "local/box/OMRSITE";
    fs::create_directories(folder);
    // The old stamp makes the service send the archive instead of answering that there is nothing
    // newer.
    writeList(folder / "LastDateTime.dat", {"20000101000000"});
    EXPECT_FALSE(loader.LoadSettings(SettingsSet::OMR, folder));
    EXPECT_NE(params.FErrMsg.find("../../evil.txt"), std::string::npos) << params.FErrMsg;
    EXPECT_FALSE(fs::exists(tmp.path() / "local/evil.txt"));
    // This entry is harmless and comes first in the archive, yet it must not be there either: one
    // bad name refuses the archive as a whole. The stamp stays old, so the refused download does
    // not count as done.
    EXPECT_FALSE(fs::exists(folder / "DEMO/X.xml"));
    EXPECT_EQ(readList(folder / "LastDateTime.dat"), (std::vector<std::string>{"20000101000000"}));
}

// The demo service over HTTPS.
class ServiceLoadTool : public testing::DemoServiceTest {
  protected:
    // Takes the place of the base set-up instead of extending it, because the service has to be
    // started with HTTPS switched on. The demo data is copied before the service starts.
    void SetUp() override {
        copyDemoData();
        startService(true);
    }
};

TEST_F(ServiceLoadTool, LoadsTheDemoOverHttpsAndReportsAFailure) {
    std::string out;
    const int rc = runTool({"service", "load", "--url", service.baseUrl(), "--work-no", "DEMO",
                            "--local-path", (tmp.path() / "local").string(), "--ca-file", caFile.string()},
                           out);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("server date: "), std::string::npos) << out;
    EXPECT_NE(out.find("mode 1 Doc_Inf_List: 13 rows\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mode 7 LASTEST_FORM_INF_List: 12 rows\n"), std::string::npos) << out;
    EXPECT_NE(out.find("settings OMRSet.zip: downloaded into "), std::string::npos) << out;
    EXPECT_NE(out.find("LOCAL_PATH=C:\\QORVAScan\\\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FILE_COMPRESSION=50\n"), std::string::npos) << out;
    // One run fetches both settings sets, each into its own folder below the local path.
    EXPECT_TRUE(fs::exists(tmp.path() / "local/OMRSITE/DEMO/LNAP00010100002.xml"));
    EXPECT_TRUE(fs::exists(tmp.path() / "local/Site/DEMO/LNAP00010100002.xml"));

    // Without the CA the certificate does not validate: the first request fails.
    const int untrusted = runTool({"service", "load", "--url", service.baseUrl(), "--work-no", "DEMO",
                                   "--local-path", (tmp.path() / "local").string()},
                                  out);
    // The folder filled by the first run does not help: a failing request still ends the command
    // with status 1.
    EXPECT_EQ(untrusted, 1);
    // The output begins with the name of the failed step and runs straight on into the error text,
    // so no result line was printed before it.
    EXPECT_EQ(out.rfind("取主機時間時,網路發生錯誤!!錯誤代碼:-1,", 0), 0u) << out;
}

}  // namespace
}  // namespace qs
