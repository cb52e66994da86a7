// The FTPS helper against a real vsftpd in implicit-TLS mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "integration/support/vsftpd.h"
#include "service/wob_ftp.h"

namespace fs = std::filesystem;
using qs::WobFtp;
using qs::testing::VsftpdServer;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string randomBytes(size_t n) {
    std::mt19937 gen(1234);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Lines of the trace that are CWD or MKD commands, in order.
std::vector<std::string> folderCommands(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const auto& line : trace)
        if (line.rfind("CWD ", 0) == 0 || line.rfind("MKD ", 0) == 0) out.push_back(line);
    return out;
}

class FtpsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (std::string why = VsftpdServer::unavailableReason(); !why.empty()) {
            skipReason_ = why;
            return;
        }
        server_ = new VsftpdServer;
        std::string error;
        if (!server_->start(error)) startError_ = error;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        ASSERT_TRUE(startError_.empty()) << startError_;
        local_ =
            fs::temp_directory_path() / ("qs-ftps-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(local_);
        fs::create_directories(local_);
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
        ftp_.FtpDisconnect();
        if (!local_.empty()) fs::remove_all(local_);
    }

    static inline VsftpdServer* server_ = nullptr;
    static inline std::string skipReason_;
    static inline std::string startError_;
    fs::path local_;
    WobFtp ftp_;
};

TEST_F(FtpsTest, UploadCreatesNestedFoldersAndDownloadReturnsSameBytesOverOneLogin) {
    const std::string bytes = randomBytes(700 * 1024 + 17);
    writeAll(local_ / "Img.zip", bytes);
    const int loginsBefore = server_->loginCount();

    ASSERT_TRUE(ftp_.FtpConnect()) << ftp_.FFtpError();
    EXPECT_EQ(ftp_.currentDir(), "/");
    ASSERT_TRUE(ftp_.FtpUploadFile("up/2024 一/b", " C0001.zip ", local_ / "Img.zip"))
        << ftp_.FFtpReport() << "\n"
        << ::testing::PrintToString(ftp_.trace()) << server_->log();
    EXPECT_EQ(readAll(server_->home() / "up" / "2024 一" / "b" / "C0001.zip"), bytes);
    EXPECT_EQ(ftp_.currentDir(), "/up/2024 一/b");
    // Each prefix is tried with CWD first and created only when that fails.
    EXPECT_EQ(folderCommands(ftp_.trace()),
              (std::vector<std::string>{"CWD /", "CWD /", "CWD /up/", "MKD /up/", "CWD /up/2024 一/",
                                        "MKD /up/2024 一/", "CWD /up/2024 一/b/", "MKD /up/2024 一/b/",
                                        "CWD /up/2024 一/b/"}));

    // Folders that exist now are only changed into.
    ASSERT_TRUE(ftp_.FtpUploadFile("up/2024 一/b", "C0002.zip", local_ / "Img.zip")) << ftp_.FFtpReport();
    const auto& trace = ftp_.trace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& l) { return l.rfind("MKD", 0) == 0; }),
              3);

    // Download into a file that exists: replaced by the server's bytes.
    writeAll(local_ / "C0001.zip", "old");
    ASSERT_TRUE(ftp_.FtpDownloadFile("up/2024 一/b", "C0001.zip", local_ / "C0001.zip")) << ftp_.FFtpReport();
    EXPECT_EQ(readAll(local_ / "C0001.zip"), bytes);
    // A relative folder starts from the base; an absolute one from the root.
    ASSERT_TRUE(ftp_.FtpDownloadFile("/up/2024 一/b/", "C0002.zip", local_ / "C0002.zip"))
        << ftp_.FFtpReport();
    EXPECT_EQ(readAll(local_ / "C0002.zip"), bytes);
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
    auto at = [&t](const std::string& line) { return std::find(t.begin(), t.end(), line) - t.begin(); };
    const auto received = at("Certificate received");
    ASSERT_LT(received + 3, static_cast<long>(t.size()));
    EXPECT_EQ(t[received + 1], "Issuer: CN=Qorva Test CA, C=TW, O=Qorva Test, L=Taipei");
    EXPECT_EQ(t[received + 2], "Subject: CN=127.0.0.1, C=TW, O=Qorva Files, L=Taichung");
    EXPECT_EQ(t[received + 3], "Certificate is OK");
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
    s.password = "wrong-" + server_->password();
    ftp_.FtpPrepare(s);
    EXPECT_FALSE(ftp_.FtpConnect());
    EXPECT_FALSE(ftp_.connected());
    EXPECT_THAT(ftp_.FFtpError(), HasSubstr("530"));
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
    EXPECT_FALSE(has("USER " + server_->user()));
    EXPECT_EQ(server_->loginCount(), loginsBefore);
}

TEST_F(FtpsTest, FailedStepsGiveThreeLineReportsAndLoseNothing) {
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
    ASSERT_TRUE(ftp.FtpMakeDir("/dl")) << ftp.FFtpError();
    EXPECT_FALSE(ftp.FtpDownloadFile("dl", "missing.zip", local_ / "keep.zip"));
    EXPECT_EQ(readAll(local_ / "keep.zip"), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(local_), fs::directory_iterator()), 1);
    std::vector<std::string> lines;
    {
        std::string r = ftp.FFtpReport();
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
    EXPECT_FALSE(ftp.FtpPut("a\r\nDELE x", local_ / "Img.zip"));

    // The session survives all of this on its one connection.
    EXPECT_TRUE(ftp.FtpChangeDir("/dl"));
    EXPECT_TRUE(ftp.FtpMakeDir("made"));
    EXPECT_TRUE(fs::is_directory(server_->home() / "dl" / "made"));
    EXPECT_TRUE(ftp.FtpChangeDir("made"));
    EXPECT_EQ(ftp.currentDir(), "/dl/made");
    EXPECT_TRUE(ftp.FtpPut("Img.zip", local_ / "Img.zip"));
    EXPECT_EQ(readAll(server_->home() / "dl" / "made" / "Img.zip"), "zip");
}

}  // namespace
