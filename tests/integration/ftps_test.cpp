// The FTPS helper against a real vsftpd in implicit-TLS mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "integration/support/process.h"
#include "integration/support/vsftpd.h"
#include "service/service_client.h"
#include "service/transfer_info.h"
#include "service/wob_ftp.h"
#include "support/param_cipher.h"

namespace fs = std::filesystem;
using qs::WobFtp;
using qs::testing::VsftpdServer;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Truncates whatever the file held, so a second call replaces the content instead of appending.
// Binary mode keeps bytes such as CR and LF as given, and the stream closes when the function
// returns, so the next reader finds the whole content on disk.
void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// The fixed seed gives the same bytes on each run, so a failed comparison can be reproduced. The
// values cover the full byte range, NUL, CR and LF included, so a transfer that converted line
// ends or stopped at a NUL would show up as a difference.
std::string randomBytes(size_t n) {
    std::mt19937 gen(1234);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Lines of the trace that are CWD or MKD commands, in order.
std::vector<std::string> folderCommands(const std::vector<std::string>& trace) {
    // The prefixes include the trailing space, so what is kept is the command with its argument.
    // Replies and other trace lines drop out, and a test can compare the result with a literal
    // list.
    std::vector<std::string> out;
    for (const auto& line : trace)
        if (line.starts_with("CWD ") || line.starts_with("MKD ")) out.push_back(line);
    return out;
}

class FtpsTest : public ::testing::Test {
  protected:
    // Runs once per suite, and once more for the suite of the derived fixture, which inherits it.
    // Problems are only stored here: SetUp turns a missing server into a skip and a failed start
    // into a failure of the test at hand.
    static void SetUpTestSuite() {
        if (std::string why = VsftpdServer::unavailableReason(); !why.empty()) {
            skipReason_ = why;
            return;
        }
        // The one server serves the whole suite, so files in its home folder and its login count
        // carry over from test to test. That is why tests compare login counts with a value taken
        // beforehand.
        server_ = new VsftpdServer;
        std::string error;
        if (!server_->start(error)) startError_ = error;
    }
    // Also runs when the suite was skipped and server_ is still null, which delete accepts.
    // Resetting the pointer leaves a clean start for the derived suite, which uses the same static
    // member.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // The skip and the assertion below both return from SetUp at once. The test body is then
        // not run, but TearDown still is, with local_ empty.
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        ASSERT_TRUE(startError_.empty()) << startError_;
        // Process id and test name together keep parallel runs and neighbouring tests out of each
        // other's folder. It is emptied first, because some tests count its entries.
        local_ =
            fs::temp_directory_path() / ("qs-ftps-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(local_);
        fs::create_directories(local_);
        // The CA file and the time-outs must be in place before FtpConnect, since the certificate
        // is checked during the connect. SetUp stops at FtpPrepare and leaves the login to the
        // test, so a test can still prepare other settings.
        ftp_.setCaFile(server_->caFile());
        ftp_.setTimeouts(10, 10, 10);
        qs::FtpSessionSettings s;
        s.host = "127.0.0.1";
        s.port = server_->port();
        s.user = server_->user();
        s.password = server_->password();
        s.useTls = true;
        ftp_.FtpPrepare(s);
    }
    void TearDown() override {
        // Reached also after tests that disconnected themselves or whose connect failed, so a
        // disconnect without a connection has to be harmless.
        ftp_.FtpDisconnect();
        // An empty path means SetUp ended before choosing a folder, so there is nothing to remove.
        if (!local_.empty()) fs::remove_all(local_);
    }

    static inline VsftpdServer* server_ = nullptr;
    static inline std::string skipReason_;
    static inline std::string startError_;
    fs::path local_;
    WobFtp ftp_;
};

TEST_F(FtpsTest, UploadCreatesNestedFoldersAndDownloadReturnsSameBytesOverOneLogin) {
    // 700 * 1024 + 17 is 716817 bytes. The extra 17 keeps the size off a multiple of 1024, so the
    // last block of the transfer is a partial one.
    const std::string bytes = randomBytes(700 * 1024 + 17);
    writeAll(local_ / "Img.zip", bytes);
    const int loginsBefore = server_->loginCount();

    ASSERT_TRUE(ftp_.FtpConnect()) << ftp_.FFtpError();
    EXPECT_EQ(ftp_.currentDir(), "/");
    // The remote name is given with a blank on both sides and is expected on the server without
    // them. The folder carries an inner blank and a non-ASCII character, which must both survive
    // the way to the server's disk.
    ASSERT_TRUE(ftp_.FtpUploadFile("up/2024 一/b", " C0001.zip ", local_ / "Img.zip"))
        << ftp_.FFtpReport() << "\n"
        << ::testing::PrintToString(ftp_.trace()) << server_->log();
    EXPECT_EQ(qs::testing::ReadAll(server_->home() / "up" / "2024 一" / "b" / "C0001.zip"), bytes);
    // The commands expected below carry absolute paths, so a level just made need not be entered
    // before the next is tried. Only the last one is changed into again after its MKD, which makes
    // six CWD and three MKD for three missing levels.
    EXPECT_EQ(ftp_.currentDir(), "/up/2024 一/b");
    // Each prefix is tried with CWD first and created only when that fails.
    EXPECT_EQ(folderCommands(ftp_.trace()),
              (std::vector<std::string>{"CWD /", "CWD /", "CWD /up/", "MKD /up/", "CWD /up/2024 一/",
                                        "MKD /up/2024 一/", "CWD /up/2024 一/b/", "MKD /up/2024 一/b/",
                                        "CWD /up/2024 一/b/"}));

    // Folders that exist now are only changed into.
    ASSERT_TRUE(ftp_.FtpUploadFile("up/2024 一/b", "C0002.zip", local_ / "Img.zip")) << ftp_.FFtpReport();
    // The trace keeps growing over the connection, so this count covers both uploads. Three is the
    // number from the first one; creating the folders again would give six.
    const auto& trace = ftp_.trace();
    EXPECT_EQ(
        std::count_if(trace.begin(), trace.end(), [](const std::string& l) { return l.starts_with("MKD"); }),
        3);

    // Download into a file that exists: replaced by the server's bytes.
    writeAll(local_ / "C0001.zip", "old");
    ASSERT_TRUE(ftp_.FtpDownloadFile("up/2024 一/b", "C0001.zip", local_ / "C0001.zip")) << ftp_.FFtpReport();
    EXPECT_EQ(qs::testing::ReadAll(local_ / "C0001.zip"), bytes);
    // A relative folder starts from the base; an absolute one from the root.
    ASSERT_TRUE(ftp_.FtpDownloadFile("/up/2024 一/b/", "C0002.zip", local_ / "C0002.zip"))
        << ftp_.FFtpReport();
    EXPECT_EQ(qs::testing::ReadAll(local_ / "C0002.zip"), bytes);
    ftp_.FtpDisconnect();

    // All of it went over one logged-in connection.
    EXPECT_EQ(server_->loginCount() - loginsBefore, 1);
    // No temporary download files are left behind.
    for (const auto& e : fs::directory_iterator(local_))
        EXPECT_THAT(e.path().filename().string(), Not(HasSubstr(".part"))) << e.path();
}

TEST_F(FtpsTest, TraceShowsCertificateAndMasksPassword) {
    ASSERT_TRUE(ftp_.FtpConnect()) << ftp_.FFtpError();
    const auto& t = ftp_.trace();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], "Connecting to 127.0.0.1:" + std::to_string(server_->port()));
    // Gives the index of the first matching line, or the size of the trace when there is none. The
    // comparisons below depend on that second case.
    auto at = [&t](const std::string& line) { return std::find(t.begin(), t.end(), line) - t.begin(); };
    const auto received = at("Certificate received");
    // Guards the three indexed reads that follow. If the line is missing, received equals the
    // size, and size + 3 is not below size, so the test stops here instead of reading past the
    // end.
    ASSERT_LT(received + 3, static_cast<long>(t.size()));
    EXPECT_EQ(t[received + 1], "Issuer: CN=Qorva Test CA, C=TW, O=Qorva Test, L=Taipei");
    EXPECT_EQ(t[received + 2], "Subject: CN=127.0.0.1, C=TW, O=Qorva Files, L=Taichung");
    EXPECT_EQ(t[received + 3], "Certificate is OK");
    // This and the next two checks form a chain: certificate before USER, USER before PASS, PASS
    // before the end. A missing line would have the trace size as its index, so the chain also
    // proves that the lines are there.
    EXPECT_LT(received, at("USER " + server_->user()));
    EXPECT_LT(at("USER " + server_->user()), at("PASS *****"));
    EXPECT_LT(at("PASS *****"), static_cast<long>(t.size()));
    for (const auto& line : t) EXPECT_THAT(line, Not(HasSubstr(server_->password())));
}

TEST_F(FtpsTest, WrongPasswordFailsWithServerReason) {
    qs::FtpSessionSettings s;
    s.host = "127.0.0.1";
    s.port = server_->port();
    s.user = server_->user();
    // Replaces the settings from SetUp before the first connect. The user exists and the password
    // differs, so the refusal comes from the login, after the TLS part has succeeded.
    s.password = "wrong-" + server_->password();
    ftp_.FtpPrepare(s);
    EXPECT_FALSE(ftp_.FtpConnect());
    EXPECT_FALSE(ftp_.connected());
    EXPECT_THAT(ftp_.FFtpError(), HasSubstr("530"));
    // Has to be checked before FtpChangeDir below, which adds its own line to the end of the
    // trace.
    EXPECT_EQ(ftp_.trace().back(), ftp_.FFtpError());
    for (const auto& line : ftp_.trace()) EXPECT_THAT(line, Not(HasSubstr(s.password)));
    // Commands after a failed connect report the missing connection.
    EXPECT_FALSE(ftp_.FtpChangeDir("/"));
    EXPECT_EQ(ftp_.FFtpError(), "Ftps未連線");
    EXPECT_EQ(ftp_.trace().back(), "You are not connected. Use Connect command first.");
}

TEST_F(FtpsTest, CertificateThatDoesNotValidateIsRefused) {
    // Without the test CA the server's certificate has no trusted issuer.
    WobFtp ftp;
    // A helper of its own, because ftp_ was given the CA file in SetUp. Apart from the CA file the
    // settings are the same, so the certificate check is what makes this connect fail.
    ftp.setTimeouts(10, 10, 10);
    qs::FtpSessionSettings s;
    s.host = "127.0.0.1";
    s.port = server_->port();
    s.user = server_->user();
    s.password = server_->password();
    ftp.FtpPrepare(s);
    const int loginsBefore = server_->loginCount();
    EXPECT_FALSE(ftp.FtpConnect());
    EXPECT_THAT(ftp.FFtpError(), HasSubstr("certificate"));
    const auto& t = ftp.trace();
    auto has = [&t](const std::string& line) { return std::find(t.begin(), t.end(), line) != t.end(); };
    EXPECT_TRUE(has("Warning: certificate is not valid!"));
    EXPECT_TRUE(has("Fatal Local Error 60"));
    EXPECT_TRUE(
        has("If you are getting error 75778, this can mean that the remote server doesn't support "
            "specified SSL/TLS version"));
    EXPECT_FALSE(has("Certificate is OK"));
    // Neither a USER line nor a new login on the server: the connect ended before the account was
    // sent.
    EXPECT_FALSE(has("USER " + server_->user()));
    EXPECT_EQ(server_->loginCount(), loginsBefore);
}

TEST_F(FtpsTest, FailedStepsGiveThreeLineReportsAndLoseNothing) {
    // The brackets mark text that went through the callback. In the report the whole first line is
    // wrapped, error text included, while the file or folder name and the server's reply stay as
    // they are.
    WobFtp ftp([](const std::string& text) { return "[" + text + "]"; });
    ftp.setCaFile(server_->caFile());
    ftp.setTimeouts(10, 10, 10);
    qs::FtpSessionSettings s;
    s.host = "127.0.0.1";
    s.port = server_->port();
    s.user = server_->user();
    s.password = server_->password();
    ftp.FtpPrepare(s);
    ASSERT_TRUE(ftp.FtpConnect()) << ftp.FFtpError();

    // Missing remote file: the local file keeps its bytes, no partial file.
    writeAll(local_ / "keep.zip", "precious");
    // The folder must exist, otherwise the download would already fail on changing into it and
    // give the path report tested further down.
    ASSERT_TRUE(ftp.FtpMakeDir("/dl")) << ftp.FFtpError();
    EXPECT_FALSE(ftp.FtpDownloadFile("dl", "missing.zip", local_ / "keep.zip"));
    EXPECT_EQ(qs::testing::ReadAll(local_ / "keep.zip"), "precious");
    // The folder started empty and keep.zip is the one file written so far, so a count of 1
    // excludes a leftover under whatever name.
    EXPECT_EQ(std::distance(fs::directory_iterator(local_), fs::directory_iterator()), 1);
    std::vector<std::string> lines;
    {
        std::string r = ftp.FFtpReport();
        // Cuts off one piece per separator, and p + 2 drops the CR LF with it. For "a\r\nb\r\nc"
        // the loop yields a and b, and the rest, c, is added after it.
        for (size_t p; (p = r.find("\r\n")) != std::string::npos; r.erase(0, p + 2))
            lines.push_back(r.substr(0, p));
        lines.push_back(r);
    }
    ASSERT_EQ(lines.size(), 3u) << ftp.FFtpReport();
    EXPECT_EQ(lines[0], "[Ftp無法下載檔案:" + ftp.FFtpError() + "]");
    EXPECT_EQ(lines[1], "missing.zip");
    EXPECT_THAT(lines[2], ::testing::StartsWith("550"));

    // Missing folder on download.
    EXPECT_FALSE(ftp.FtpDownloadFile("nope", "x.zip", local_ / "x.zip"));
    EXPECT_THAT(ftp.FFtpReport(), ::testing::StartsWith("[FTP無法切換路徑:"));
    EXPECT_THAT(ftp.FFtpReport(), HasSubstr("\r\nnope\r\n550"));
    EXPECT_FALSE(fs::exists(local_ / "x.zip"));

    // A folder level that cannot be created (a file has its name).
    writeAll(server_->home() / "blocker", "x");
    writeAll(local_ / "Img.zip", "zip");
    EXPECT_FALSE(ftp.FtpUploadFile("blocker/sub", "C1.zip", local_ / "Img.zip"));
    EXPECT_THAT(ftp.FFtpReport(), ::testing::StartsWith("[Ftp無法建立路徑:"));
    EXPECT_THAT(ftp.FFtpReport(), HasSubstr("\r\nblocker/sub\r\n550"));

    // A local file that does not exist cannot be put.
    EXPECT_FALSE(ftp.FtpUploadFile("", "C2.zip", local_ / "absent.zip"));
    EXPECT_THAT(ftp.FFtpReport(), ::testing::StartsWith("[Ftp無法上傳檔案:"));
    EXPECT_FALSE(fs::exists(server_->home() / "C2.zip"));

    // A remote name that would leave its folder is refused before sending.
    EXPECT_FALSE(ftp.FtpPut("../escape.zip", local_ / "Img.zip"));
    // CR LF ends an FTP command line, so this name would put a second command on the control
    // connection.
    EXPECT_FALSE(ftp.FtpPut("a\r\nDELE x", local_ / "Img.zip"));

    // The session survives all of this on its one connection.
    EXPECT_TRUE(ftp.FtpChangeDir("/dl"));
    EXPECT_TRUE(ftp.FtpMakeDir("made"));
    EXPECT_TRUE(fs::is_directory(server_->home() / "dl" / "made"));
    EXPECT_TRUE(ftp.FtpChangeDir("made"));
    EXPECT_EQ(ftp.currentDir(), "/dl/made");
    EXPECT_TRUE(ftp.FtpPut("Img.zip", local_ / "Img.zip"));
    EXPECT_EQ(qs::testing::ReadAll(server_->home() / "dl" / "made" / "Img.zip"), "zip");
}

// A peer that accepts the connection but never speaks (an explicit-TLS or
// dead server on the configured port) ends in a time-out, not a hang.
TEST(FtpsSilentPeer, ConnectTimesOut) {
    // accept is not called in this test. The kernel completes the TCP handshake for a listening
    // socket by itself, so the client gets its connection and then waits for a TLS answer that
    // does not come.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // The port in addr was 0, which lets bind choose a free one. Only after bind can getsockname
    // report it, in network byte order, hence the ntohs below.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    WobFtp ftp;
    ftp.setTimeouts(2, 2, 2);
    qs::FtpSessionSettings s;
    s.host = "127.0.0.1";
    s.port = ntohs(addr.sin_port);
    s.user = "u";
    s.password = "p";
    ftp.FtpPrepare(s);
    EXPECT_FALSE(ftp.FtpConnect());
    EXPECT_FALSE(ftp.connected());
    EXPECT_FALSE(ftp.FFtpError().empty());
    ::close(listener);
}

// A server that keeps the bytes moving, only slowly, meets neither the stall
// nor the reply time-out: the overall deadline ends the transfer, and so does
// the operator's cancel, each with its own message and without a file left.
TEST(FtpsSlowServer, DeadlineAndCancelEndATransferThatTrickles) {
    if (std::string why = VsftpdServer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    // A server of its own, because the rate limit goes into the configuration before the start and
    // would slow down the other tests on a shared one.
    VsftpdServer server;
    server.setExtraConfig("local_max_rate=32768\n");  // 32 KB/s: 2 MB take a minute
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    qs::testing::TempDir dir("qs-ftps-slow");
    // 2 << 20 is 2097152 bytes, which at 32768 bytes per second take 64 seconds. An upload that
    // ended by itself would therefore miss the 20-second bounds below by far.
    writeAll(dir.path() / "Img.zip", randomBytes(2 << 20));

    // Holds what both blocks have in common. The deadline or the cancel callback is set by the
    // caller before this runs.
    auto connect = [&](WobFtp& ftp) {
        ftp.setCaFile(server.caFile());
        // A short reply time-out: after an abort the server's last reply
        // is not waited for long.
        ftp.setTimeouts(10, 4, 10);
        qs::FtpSessionSettings s;
        s.host = "127.0.0.1";
        s.port = server.port();
        s.user = server.user();
        s.password = server.password();
        ftp.FtpPrepare(s);
        return ftp.FtpConnect();
    };
    {
        WobFtp ftp;
        ftp.setDeadline(2);
        ASSERT_TRUE(connect(ftp)) << ftp.FFtpError();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(ftp.FtpUploadFile("slow", "C0001.zip", dir.path() / "Img.zip"));
        // The bound leaves room for the 2-second deadline and the 4-second reply time-out after
        // the abort, yet stays far below the 64 seconds of a full upload.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
        EXPECT_THAT(ftp.FFtpError(), HasSubstr("逾時(超過 2 秒)")) << ftp.FFtpReport();
    }
    {
        WobFtp ftp;
        const auto t0 = std::chrono::steady_clock::now();
        // The callback turns true one second after t0, which is taken before the login. The login
        // is expected to be through by then, so that the cancel meets the upload.
        ftp.setCancel([&] { return std::chrono::steady_clock::now() - t0 > std::chrono::seconds(1); });
        ASSERT_TRUE(connect(ftp)) << ftp.FFtpError();
        EXPECT_FALSE(ftp.FtpUploadFile("slow", "C0002.zip", dir.path() / "Img.zip"));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
        EXPECT_THAT(ftp.FFtpError(), HasSubstr(qs::kCancelledText)) << ftp.FFtpReport();
    }
}

// ---- the transfer information from the case service ----------------------

class TransferInfoTest : public FtpsTest {
  protected:
    void SetUp() override {
        FtpsTest::SetUp();
        // A skip or failed assertion in the base SetUp returns from that function only. Without
        // this line the service would be started although the test is not going to run.
        if (IsSkipped() || HasFatalFailure()) return;
        dir_ = std::make_unique<qs::testing::TempDir>("qs-transfer");
        fs::create_directories(dir_->path() / "data");
        // The file exists before the service starts. Tests rewrite it while the service runs and
        // expect the next query to follow the new content.
        setIni("");
        std::string error;
        ASSERT_TRUE(service_.start({.dataDir = dir_->path() / "data", .testRoutes = false}, error)) << error;
        params_.FUrl = service_.baseUrl();
        params_.FWork_no = "DEMO";
        params_.FUserUnit = "U01";
    }
    void setIni(const std::string& text) { writeAll(dir_->path() / "data" / "service.ini", text); }
    // Maps case numbers to kinds of answer: C0001 gets FTPS, C0002 no data, C0003 a refusal with
    // that text, other numbers HTTPS. The extra text comes last and so falls into the [ftps]
    // section, where it adds keys such as connection or line.
    std::string ftpsSection(const std::string& extra = "") const {
        return "[transfer]\ndefault=https\nC0001=ftps\nC0002=nodata\nC0003=案件已結案\n[ftps]\nprotocol="
               "ftps\n"
               "host=127.0.0.1\nport=" +
               std::to_string(server_->port()) + "\nuser=" + server_->user() +
               "\npassword=" + server_->password() + "\nfolder=cases/{case_no}\n" + extra;
    }
    // The result goes into info_ and the message into params_.FErrMsg. info_ is not reset between
    // calls, which lets the tests see what an answer leaves untouched.
    bool query(const std::string& caseNo, const std::string& action = "upload") {
        return qs::QueryTransfer(client_, params_, info_, caseNo, action);
    }

    std::unique_ptr<qs::testing::TempDir> dir_;
    qs::testing::CaseService service_;
    qs::SessionParams params_;
    // Must stay below params_, since members are initialised in the order of their declaration and
    // the client is built from it.
    qs::ServiceClient client_{params_};
    qs::TransferInfo info_;
};

TEST_F(TransferInfoTest, ChannelsPerCase) {
    setIni(ftpsSection());
    ASSERT_TRUE(query("C0001")) << params_.FErrMsg;
    EXPECT_EQ(info_.FTransferMode, 1);
    EXPECT_EQ(info_.FFtpPath, "cases/C0001");
    EXPECT_TRUE(info_.FFtpUseTLS);
    EXPECT_EQ(info_.FFtpHost, "127.0.0.1");
    EXPECT_EQ(info_.FFtpPort, server_->port());
    EXPECT_EQ(info_.FFtpUser, server_->user());
    EXPECT_EQ(info_.FFtpPassword, server_->password());
    // The account travels enciphered: the answer never shows it in the clear.
    EXPECT_THAT(::testing::PrintToString(client_.AnswerLines()), Not(HasSubstr(server_->password())));

    // C9999 has no entry of its own and falls under default=https. The answer empties the path
    // that the query for C0001 had set.
    ASSERT_TRUE(query("C9999", "download")) << params_.FErrMsg;
    EXPECT_EQ(info_.FTransferMode, 0);
    EXPECT_EQ(info_.FFtpPath, "");
    EXPECT_EQ(info_.FFtpHost, "127.0.0.1");  // an HTTPS answer leaves the server alone

    ASSERT_TRUE(query("C0002")) << params_.FErrMsg;
    EXPECT_EQ(info_.FTransferMode, 2);

    EXPECT_FALSE(query("C0003"));
    EXPECT_EQ(params_.FErrMsg, "錯誤原因:案件已結案");
}

TEST_F(TransferInfoTest, PartialAndBrokenAnswers) {
    info_.FFtpHost = "files.example";
    info_.FFtpPort = 990;
    info_.FFtpUseTLS = true;

    // FTPS without a connection line keeps the server known from before.
    setIni(ftpsSection("connection=0\n"));
    ASSERT_TRUE(query("C0001")) << params_.FErrMsg;
    EXPECT_EQ(info_.FTransferMode, 1);
    EXPECT_EQ(info_.FFtpPath, "");
    EXPECT_EQ(info_.FFtpHost, "files.example");

    // An unknown protocol keeps the TLS switch; "ftp" clears it.
    setIni(ftpsSection("line=" + qs::EncodeParam("sftp!@!h2!@!2222!@!u2!@!p!@!w") + "\n"));
    ASSERT_TRUE(query("C0001")) << params_.FErrMsg;
    EXPECT_TRUE(info_.FFtpUseTLS);
    EXPECT_EQ(info_.FFtpHost, "h2");
    EXPECT_EQ(info_.FFtpPort, 2222);
    EXPECT_EQ(info_.FFtpPassword, "p!@!w");
    // "ftp" names a file server without TLS: refused unless the workstation
    // allows plain FTP, and then it clears the switch.
    setIni(ftpsSection("line=" + qs::EncodeParam("ftp!@!h3!@!21!@!u3!@!p3") + "\n"));
    EXPECT_FALSE(query("C0001"));
    EXPECT_EQ(params_.FErrMsg, std::string("錯誤原因:") + qs::kPlainFtpRefusedText);
    EXPECT_TRUE(info_.FFtpUseTLS);
    EXPECT_EQ(info_.FFtpHost, "h2");
    // The same answer is asked for again with just this switch changed, so the different outcome
    // is due to the switch. It is turned off again below for the queries that follow.
    client_.Settings().allowPlainFtp = true;
    ASSERT_TRUE(query("C0001")) << params_.FErrMsg;
    EXPECT_FALSE(info_.FFtpUseTLS);
    EXPECT_EQ(info_.FFtpHost, "h3");
    client_.Settings().allowPlainFtp = false;

    // A garbled line or port fails and changes nothing.
    const qs::TransferInfo before = info_;
    // Three ways to be unreadable: text that was not enciphered, a port with a letter in it, and a
    // line that ends after the port, without user and password.
    for (const std::string& line : {std::string("XYZ"), qs::EncodeParam("ftps!@!h4!@!99x!@!u!@!p"),
                                    qs::EncodeParam("ftps!@!h4!@!21")}) {
        setIni(ftpsSection("line=" + line + "\n"));
        EXPECT_FALSE(query("C0001")) << line;
        EXPECT_THAT(params_.FErrMsg, ::testing::StartsWith("錯誤原因:"));
        EXPECT_EQ(info_.FFtpHost, before.FFtpHost);
        EXPECT_EQ(info_.FTransferMode, before.FTransferMode);
    }

    // An ended session, and a service that cannot be reached.
    setIni("[session]\nexpired=1\n");
    EXPECT_FALSE(query("C0001"));
    EXPECT_EQ(params_.FErrMsg, "錯誤原因:閒置過久或被登出,請重新登入");
    // Comes last because no query can be answered afterwards. The message then starts with an
    // error code instead of the reason text used for answers that did arrive.
    service_.stop();
    EXPECT_FALSE(query("C0001"));
    EXPECT_THAT(params_.FErrMsg, ::testing::StartsWith("錯誤代碼:-1,"));
}

TEST_F(TransferInfoTest, UploadAndDownloadThroughTheNamedServer) {
    setIni(ftpsSection());
    const std::string bytes = randomBytes(64 * 1024);
    writeAll(local_ / "Img.zip", bytes);

    ASSERT_TRUE(query("C0001", "upload")) << params_.FErrMsg;
    ASSERT_EQ(info_.FTransferMode, 1);
    // Takes the place of the settings from SetUp, so the connection uses what the service
    // answered. The CA file set in SetUp still applies and is needed for the connect.
    ftp_.FtpPrepare(info_);
    ASSERT_TRUE(ftp_.FtpConnect()) << ftp_.FFtpError();
    ASSERT_TRUE(ftp_.FtpUploadFile(info_.FFtpPath, "C0001.zip", local_ / "Img.zip")) << ftp_.FFtpReport();
    ftp_.FtpDisconnect();
    EXPECT_EQ(qs::testing::ReadAll(server_->home() / "cases" / "C0001" / "C0001.zip"), bytes);

    // Asks again for the download and prepares anew, so both directions go through the complete
    // path from query to transfer, each with its own connection.
    ASSERT_TRUE(query("C0001", "download")) << params_.FErrMsg;
    ftp_.FtpPrepare(info_);
    ASSERT_TRUE(ftp_.FtpConnect()) << ftp_.FFtpError();
    ASSERT_TRUE(ftp_.FtpDownloadFile(info_.FFtpPath, "C0001.zip", local_ / "C0001.zip")) << ftp_.FFtpReport();
    EXPECT_EQ(qs::testing::ReadAll(local_ / "C0001.zip"), bytes);
}

}  // namespace
