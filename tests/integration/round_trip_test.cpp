// A case travels: scanned in NSCAN and uploaded to the reference case
// service, opened again in ESCAN (the same documents, copies and page bytes,
// the pages known as existing), a page added by a supplement scan and the
// case uploaded again; the service then hands out the old and the new pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "control/control.h"
#include "control/scan_commands.h"
#include "control/scripted_operator.h"
#include "control/upload_commands.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "service/case_download.h"
#include "service/zip_archive.h"
#include "store/case_files.h"
#include "store/store_ops.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

const std::string kCase = "DEMO000000000001";

// Folder → (copies, page digests in list order) of a case directory.
using CaseContent = std::map<std::string, std::pair<int, std::vector<std::string>>>;

CaseContent contentOf(const fs::path& caseDir) {
    CaseContent out;
    for (const CaseDocEntry& e : ReadCaseDocList(caseDir)) {
        std::vector<std::string> digests;
        for (const std::string& page : ReadPageList(caseDir / e.folder))
            digests.push_back(PageDigest(caseDir / e.folder / page));
        out[e.folder] = {e.copies, digests};
    }
    return out;
}

// The same for an uploaded archive: its pages by DocDir.dat, its copies.
CaseContent contentOfUpload(const fs::path& archive, const fs::path& scratch) {
    ExtractZip(archive, scratch);
    CaseContent out;
    for (const CaseDocEntry& e : ReadCaseDocList(scratch)) out[e.folder].first = e.copies;
    const std::vector<std::string> pages = ReadPageList(scratch);
    const std::vector<std::string> dirs = ReadDocDirList(scratch);
    for (size_t i = 0; i < pages.size(); ++i)
        out[dirs.at(i)].second.push_back(PageDigest(scratch / pages[i]));
    return out;
}

// Documents, copies and the number of pages, without the bytes.
std::map<std::string, std::pair<int, size_t>> shapeOf(const CaseContent& c) {
    std::map<std::string, std::pair<int, size_t>> out;
    for (const auto& [folder, content] : c) out[folder] = {content.first, content.second.size()};
    return out;
}

class RoundTripTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        copyDemoData();
        // The demo's check rules and mark templates would fail the partial
        // case; this test is about the travel of the pages.
        relaxCheckRules();
        startService();

        // The first case of the demo batch: its divider, two application pages, an ID card.
        std::string out;
        ASSERT_EQ(runTool({"scanpages", (tmp.path() / "batch").string()}, out), 0) << out;
        fs::create_directories(first());
        for (const char* p : {"page001.tif", "page002.tif", "page003.tif", "page004.tif", "page005.tif"})
            fs::copy_file(tmp.path() / "batch" / p, first() / p);
        fs::create_directories(more());
        fs::copy_file(tmp.path() / "batch/page006.tif", more() / "a.tif");  // an ID card's back
    }

    fs::path first() const { return tmp.path() / "first"; }
    fs::path more() const { return tmp.path() / "more"; }
    // The runner in NSCAN on the first batch.
    int runner(const std::vector<std::string>& commands, std::string& out) {
        std::vector<std::string> args{
            "run", "--props", props.string(), "--source", "folder:" + first().string(), "--yes"};
        args.insert(args.end(), commands.begin(), commands.end());
        return runTool(args, out);
    }
};

TEST_F(RoundTripTest, ScannedUploadedOpenedSupplementedAndUploadedAgain) {
    // NSCAN through the headless runner: scan, note the case, upload.
    std::string out;
    ASSERT_EQ(runner({"newscan"}, out), 0) << out;
    const CaseContent scanned = contentOf(workDir("NSCAN") / kCase);
    ASSERT_EQ(scanned.size(), 2u) << out;
    ASSERT_EQ(runner({"upload"}, out), 0) << out;
    ASSERT_NE(out.find("成功件【1】件"), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(data() / "received" / kCase / "upload-001/case.zip"));
    ASSERT_FALSE(fs::exists(workDir("NSCAN") / kCase)) << "a delivered case leaves the workstation";

    // ESCAN opens it: the same documents, copies and page bytes, every page existing.
    ScriptedOperator op;
    op.setYesToAll(true);
    ControlOptions options;
    options.appDataDir = tmp.path() / "appdata";
    options.scannerSource = "folder:" + more().string();
    Control control(op, std::move(options));
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"url", service.baseUrl()},
                                                          {"mode", "ESCAN"},
                                                          {"work_no", "DEMO"},
                                                          {"userunit", "U01"},
                                                          {"modename", "補件掃描"},
                                                          {"caseid", kCase},
                                                          {"WH_CATEGORY", "N"}})
        ASSERT_TRUE(control.SetProperty(name, value)) << name;
    ASSERT_TRUE(control.Startup()) << ::testing::PrintToString(op.messages());
    Session& s = control.session();
    const fs::path caseDir = s.store->CaseDir(kCase);
    // The check adjusts the upload copy of a page (size, anchors): the bytes
    // that come back are those that were sent.
    EXPECT_EQ(shapeOf(contentOf(caseDir)), shapeOf(scanned));
    EXPECT_EQ(contentOf(caseDir),
              contentOfUpload(data() / "received" / kCase / "upload-001/case.zip", tmp.path() / "sent1"));
    int existing = 0;
    for (const CaseDocEntry& e : ReadCaseDocList(caseDir))
        for (const std::string& page : ReadPageList(caseDir / e.folder))
            existing += s.store->IsExistingPage(caseDir / e.folder / page) ? 1 : 0;
    EXPECT_EQ(existing, 3);
    EXPECT_EQ(s.LastInitFormidList.size(), 3u);
    // A supplement session spares the pages from the server.
    s.store->RemoveFormPages(kCase, "IDCP0001(1)", "IDCP00010100001");
    EXPECT_EQ(ReadPageList(caseDir / "IDCP0001(1)").size(), 1u);

    // A supplement: one more ID card opens a new copy, and the case goes again.
    NewScanBtnClick(control);
    const CaseContent supplemented = contentOf(caseDir);
    ASSERT_EQ(supplemented.size(), 3u) << ::testing::PrintToString(op.messages());
    ASSERT_EQ(supplemented.count("IDCP0001(2)"), 1u);
    EXPECT_FALSE(
        s.store->IsExistingPage(caseDir / "IDCP0001(2)" / ReadPageList(caseDir / "IDCP0001(2)").at(0)));
    TransBtnClick(control);
    EXPECT_EQ(op.messages().back(), kCase + "影像已補件完成");
    ASSERT_TRUE(fs::exists(data() / "received" / kCase / "upload-002/case.zip"));

    // The service now holds both: a fresh download gives the old and the new pages.
    SessionParams params;
    params.FUrl = service.baseUrl();
    params.FWork_no = "DEMO";
    ServiceClient client(params);
    TransferInfo transfer;
    std::string err;
    CaseDownload download(client, params, transfer, err);
    const fs::path dl = tmp.path() / "again";
    fs::create_directories(dl);
    ASSERT_TRUE(download.DownloadCase(dl, kCase)) << err;
    std::vector<std::string> got, want;
    for (const std::string& page : ReadPageList(dl)) got.push_back(PageDigest(dl / page));
    for (const auto& [folder, content] : supplemented)
        want.insert(want.end(), content.second.begin(), content.second.end());
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(ReadDocDirList(dl).size(), 4u);
}

}  // namespace
}  // namespace qs
