// Credentials never show: a session with distinctive values of `data`,
// `verify` and the file server's password runs its start-up, an upload over
// HTTP, one over FTPS (vsftpd), a refused case and a failing connection, and
// none of the values may appear in the log file, a message, the FTPS trace,
// the diagnostics texts, the runner's transcript or the service's request log
// and delivered fields.
#include <gtest/gtest.h>

#include <fstream>

#include "control/control.h"
#include "control/scripted_operator.h"
#include "control/upload_commands.h"
#include "imaging/image_file.h"
#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "integration/support/process.h"
#include "integration/support/vsftpd.h"
#include "service/wob_ftp.h"
#include "store/case_files.h"
#include "support/codepage.h"
#include "support/ini_file.h"
#include "support/list_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// Both values are long and unlike any ordinary text, so a plain substring search finds them only
// where the credential itself was written.
const std::string kData = "QsSecretData7731";
const std::string kVerify = "QsSecretVerify4419";

// Writes a one-page case straight to disk, without a scan: a blank page, its page list, the
// document list with one copy, an empty Context.dat. The session does not take part, so the test
// calls BuildTree after it and before TransBtnClick.
void writeCase(const fs::path& workDir, const std::string& caseId) {
    const fs::path folder = workDir / caseId / "INCM0001";
    fs::create_directories(folder);
    saveImage(folder / "001_INCM00010100001.tif", PageImage(160, 120, PixelFormat::Bw1, 200, 200));
    WritePageList(folder, {"001_INCM00010100001.tif"});
    WriteCaseDocList(workDir / caseId, {{"INCM0001", 1}});
    writeList(workDir / caseId / "Context.dat", {});
    // Read, append, write back: cases already listed stay, so S0002 joins S0001 instead of
    // replacing it. Nothing filters duplicates; a second call with the same caseId would list it
    // twice.
    std::vector<std::string> list = ReadCaseList(workDir);
    list.push_back(caseId);
    WriteCaseList(workDir, list);
}

// Every file below `dir`, as text in both encodings the system writes.
std::string allFilesBelow(const fs::path& dir) {
    // A directory that is missing or cannot be read ends the loop through ec and yields what was
    // gathered so far, perhaps nothing. An empty result would pass every "not found" check, so the
    // caller must first prove that there was something to search.
    std::string all;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string bytes = testing::ReadAll(it->path());
        all += bytes + "\n";
        // Bytes that do not decode, such as those of an image or an archive, are still searched in
        // their raw form.
        try {
            all += decodeFromCodePage(bytes) + "\n";
        } catch (const std::exception&) {
        }
    }
    return all;
}

TEST(Secrets, NoCredentialAppearsInLogsMessagesTracesOrTheServicesRecords) {
    testing::TempDir tmp("qs-secrets");
    const fs::path data = tmp.path() / "data";
    // The test edits tables and settings, so it works on its own copy of the demo data.
    fs::copy(testing::DemoDataDir(), data, fs::copy_options::recursive);
    {
        // No receiving-time question.
        const fs::path table = data / "tables/6.txt";
        std::istringstream in(testing::ReadAll(table));
        std::string out;
        // The input was read into memory beforehand, so the same file can be truncated below. A
        // carriage return stays in the line, and binary mode writes the ending back unchanged.
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("DEMO!@!CASE_IN_TIME!@!")) out += line + "\n";
        std::ofstream(table, std::ios::binary | std::ios::trunc) << out;
    }
    std::ofstream(data / "isnew-refused.txt") << "S0002\r\n";

    testing::VsftpdServer ftp;
    std::string error;
    // Without a usable vsftpd the HTTP half still runs; each later FTPS step asks this flag.
    const bool withFtps = testing::VsftpdServer::unavailableReason().empty() && ftp.start(error);
    std::vector<std::string> secrets{kData, kVerify};
    if (withFtps) {
        secrets.push_back(ftp.password());
        IniFile ini(data / "service.ini", "UTF-8");
        ini.writeString("ftps", "protocol", "ftps");
        ini.writeString("ftps", "host", "127.0.0.1");
        ini.writeString("ftps", "port", std::to_string(ftp.port()));
        ini.writeString("ftps", "user", ftp.user());
        ini.writeString("ftps", "password", ftp.password());
        ini.writeString("ftps", "folder", "cases/{case_no}");
        ini.writeString("ftps", "root", ftp.home().string());
        // Only S0003 is routed to FTPS here. The block ends before the service starts, so the
        // settings are on disk by then.
        ini.writeString("transfer", "S0003", "ftps");
    }
    testing::CaseService service;
    ASSERT_TRUE(service.start({data, {}, {}, false, {}}, error)) << error;

    const fs::path appData = tmp.path() / "appdata";
    fs::create_directories(tmp.path() / "nopages");
    ScriptedOperator op;
    op.setYesToAll(true);
    std::string shown;
    {
        // The control lives in this inner block: it is destroyed before the log files are read,
        // while op and shown outlive it.
        ControlOptions options;
        options.appDataDir = appData;
        options.scannerSource = "folder:" + (tmp.path() / "nopages").string();
        if (withFtps) options.transport.caFile = ftp.caFile().string();
        Control control(op, std::move(options));
        const std::pair<const char*, std::string> props[] = {
            {"url", service.baseUrl()}, {"mode", "NSCAN"}, {"work_no", "DEMO"}, {"userunit", "U01"},
            {"username", "王小明"},     {"data", kData},   {"verify", kVerify},
        };
        for (const auto& [name, value] : props) ASSERT_TRUE(control.SetProperty(name, value)) << name;
        ASSERT_TRUE(control.Startup());
        const fs::path work = control.session().WorkDir();

        // Over HTTP: one delivered, one refused by the service.
        writeCase(work, "S0001");
        writeCase(work, "S0002");
        control.session().tree->BuildTree();
        // One click sends both waiting cases: S0001 is delivered and S0002 refused, which gives
        // the success count of 1 looked for below.
        TransBtnClick(control);
        // Over FTPS.
        if (withFtps) {
            writeCase(work, "S0003");
            control.session().tree->BuildTree();
            TransBtnClick(control);
            for (const std::string& line : control.Ftp().trace()) shown += line + "\n";
            shown += control.Ftp().FFtpError() + "\n" + control.Ftp().FFtpReport() + "\n";
        }
        // The service is gone: the connection fails.
        service.stop();
        writeCase(work, "S0004");
        control.session().tree->BuildTree();
        TransBtnClick(control);

        // These texts come from the control's session, so they are gathered before the block ends.
        shown += PropertiesDiagnosticText(control.session().params) + "\n";
        shown += SettingsDiagnosticText(control.session().params) + "\n";
        shown += control.session().params.FErrMsg + "\n";
        for (const std::string& line : control.session().tree->Lines()) shown += line + "\n";
    }
    for (const std::string& line : op.transcript()) shown += line + "\n";
    EXPECT_NE(shown.find("成功件【1】件"), std::string::npos) << shown;

    const std::string logs = allFilesBelow(appData);  // the log file and everything else written there
    const std::string serviceSide = service.log() + allFilesBelow(data / "received");
    ASSERT_TRUE(fs::exists(data / "received/S0001/upload-001/case.zip")) << shown;
    if (withFtps) {
        EXPECT_TRUE(fs::exists(data / "received/S0003/upload-001/case.zip")) << shown;
    }
    // The masked entry proves that the log covers the credential field; with an empty log the
    // searches below would pass without testing anything.
    ASSERT_NE(logs.find("FData=*****"), std::string::npos) << "the log was written and is searched";
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
        EXPECT_EQ(logs.find(secret), std::string::npos);
        EXPECT_EQ(serviceSide.find(secret), std::string::npos);
    }
    // The skip stands last so that the HTTP checks have run; a failure recorded earlier still
    // fails the test.
    if (!withFtps) GTEST_SKIP() << "vsftpd is not available: the FTPS part was left out";
}

}  // namespace
}  // namespace qs
