// ServiceClient against the reference case service on 127.0.0.1, over HTTP
// and over HTTPS with a CA made for the test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "integration/support/case_service.h"
#include "integration/support/process.h"
#include "service/service_client.h"

namespace qs {
namespace {
namespace fs = std::filesystem;
using testing::CaseService;
using testing::TempDir;
using testing::TestCa;

// A file that can't be opened reads as an empty string, so a missing download shows up as a failed
// comparison instead of an exception.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The parent folder must already exist, and a failed open or write
// goes unreported here.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Matches a whole line, prefix included, and ignores its position. "header:X-Trace=中文 7" is found;
// the same text with anything added is not.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The same digest the test routes print for a multipart part.
std::string fnv1a(const std::string& bytes) {
    unsigned long long h = 1469598103934665603ULL;
    // The loop variable is unsigned so that bytes from 0x80 up enter the XOR as 128 to 255. As
    // signed values they would be sign-extended and flip the upper bits of h too.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // Sixteen zero-padded hex digits and the terminating null.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", h);
    return buf;
}

// Restores an environment variable when the test ends.
class EnvGuard {
  public:
    EnvGuard(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // had_ is kept apart from old_ because a variable can be set yet empty, and that state has
        // to come back as it was.
        if (const char* old = getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

  private:
    // Held as a bare pointer, so the name must outlive the guard; the tests pass string literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// The services, the CA and the data folder are built once for the suite, while params_ and work_
// belong to one test, since gtest makes a new fixture object for each. Both services read the same
// data folder, so a change to service.ini reaches the HTTP and the HTTPS side alike.
class HttpTest : public ::testing::Test {
  protected:
    // The order matters: the data folder must exist before a service starts on it, and the CA must
    // have made its files before https_ is given the certificate and key. A failed ASSERT leaves
    // this function at once, with the later pointers still null.
    static void SetUpTestSuite() {
        dir_ = new TempDir("qs-http");
        const fs::path data = dir_->path() / "data";
        fs::create_directories(data);
        // A language file above the short-answer limit, as real ones are.
        std::string lng = "[Messages]\r\n";
        for (int i = 0; lng.size() <= 2000; ++i) lng += "訊息" + std::to_string(i) + "=文字\r\n";
        writeFile(data / "Language.Lng", lng);
        std::string error;
        ca_ = new TestCa();
        ASSERT_TRUE(ca_->make(dir_->path(), error)) << error;
        http_ = new CaseService();
        ASSERT_TRUE(http_->start({.dataDir = data}, error)) << error;
        https_ = new CaseService();
        ASSERT_TRUE(
            https_->start({.dataDir = data, .tlsCert = ca_->serverCert, .tlsKey = ca_->serverKey}, error))
            << error;
    }
    static void TearDownTestSuite() {
        // The services go before the folder they serve from. Deleting a null pointer does nothing,
        // so this also works after a set-up that stopped half way.
        delete http_;
        delete https_;
        delete ca_;
        delete dir_;
    }

    void SetUp() override {
        // Stops the test here when the suite's set-up ended before http_ was made; the test bodies
        // dereference it without checking.
        ASSERT_NE(http_, nullptr);
        work_ = std::make_unique<TempDir>("qs-http-work");
        // Empties the settings another test may have left in the shared folder. Without this, the
        // expired session written by the session test would carry over into whichever test runs
        // next.
        writeFile(dataDir() / "service.ini", "");
    }

    static fs::path dataDir() { return dir_->path() / "data"; }
    static std::string languageBytes() { return readFile(dataDir() / "Language.Lng"); }

    // A client for the given service, trusting the test CA.
    std::unique_ptr<ServiceClient> client(bool trustCa = true) {
        TransportSettings settings;
        // Without this file the client has no authority for the certificate of https_, which is
        // what the certificate test relies on.
        if (trustCa) settings.caFile = ca_->caCert.string();
        return std::make_unique<ServiceClient>(params_, settings);
    }

    // Files in the work folder (to see that no temporary file is left).
    std::vector<std::string> workFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work_->path()))
            names.push_back(e.path().filename().string());
        // directory_iterator gives entries in no particular order, so they are sorted to compare
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    static TempDir* dir_;
    static TestCa* ca_;
    static CaseService* http_;
    static CaseService* https_;
    SessionParams params_;
    std::unique_ptr<TempDir> work_;
};

TempDir* HttpTest::dir_ = nullptr;
TestCa* HttpTest::ca_ = nullptr;
CaseService* HttpTest::http_ = nullptr;
CaseService* HttpTest::https_ = nullptr;

TEST_F(HttpTest, EveryOperationRoundTripsOverHttpAndHttps) {
    // Extra request headers, one per CRLF-ended line with an empty line at the end. expectCommon
    // looks for both in the echo, including the value that isn't ASCII.
    params_.FReWrite = "X-Portal-User: u01\r\nX-Trace: 中文 7\r\n\r\n";
    const std::string binary = [] {
        // The fixed seed gives the same 307200 bytes on every run, so a failure can be repeated.
        // They cover the whole byte range, zero bytes included, which a transfer treating the
        // archive as text would damage.
        std::mt19937 rng(7);
        std::string s(300 * 1024, '\0');
        for (auto& c : s) c = static_cast<char>(rng());
        return s;
    }();
    writeFile(work_->path() / "案件.zip", binary);

    for (CaseService* service : {http_, https_}) {
        SCOPED_TRACE(service->baseUrl());
        auto c = client();
        const std::string url = service->baseUrl() + "test/echo";
        // Request shape common to every non-multipart request.
        auto expectCommon = [&](const std::vector<std::string>& lines) {
            // at() throws on an empty answer, which fails the test, where an index would read past
            // the end.
            EXPECT_EQ(lines.at(0), "0");
            EXPECT_TRUE(hasLine(lines, "version=HTTP/1.0"));
            EXPECT_TRUE(hasLine(lines, "header:X-Portal-User=u01"));
            EXPECT_TRUE(hasLine(lines, "header:X-Trace=中文 7"));
        };

        ASSERT_TRUE(c->HttpGetText(url, "case_no=A001&data=" + FormEncode("密 碼/1")))
            << c->HttpError().ErrorText;
        expectCommon(c->AnswerLines());
        EXPECT_TRUE(hasLine(c->AnswerLines(), "method=GET"));
        EXPECT_TRUE(hasLine(c->AnswerLines(), "header:Content-Type=application/x-www-form-urlencoded;"));
        EXPECT_TRUE(hasLine(c->AnswerLines(), "param:data=密 碼/1"));
        EXPECT_EQ(c->HttpError().ErrorCode, 0);

        // The "&" inside the memo has to be encoded. Left bare it would end the field, and the
        // service would see memo as "備註 a" followed by a second field "b".
        ASSERT_TRUE(c->HttpPostForm(url, "case_no=A002&memo=" + FormEncode("備註 a&b")));
        expectCommon(c->AnswerLines());
        EXPECT_TRUE(hasLine(c->AnswerLines(), "method=POST"));
        EXPECT_TRUE(hasLine(c->AnswerLines(), "header:Content-Type=application/x-www-form-urlencoded;"));
        EXPECT_TRUE(hasLine(c->AnswerLines(), "param:memo=備註 a&b"));

        ASSERT_TRUE(c->HttpPostMultipart(url, "product=W1&case_no=A003&action=upload&department="));
        expectCommon(c->AnswerLines());
        EXPECT_TRUE(hasLine(c->AnswerLines(), "text:product=W1"));
        EXPECT_TRUE(hasLine(c->AnswerLines(), "text:action=upload"));
        // A field with an empty value is still sent as a part of its own.
        EXPECT_TRUE(hasLine(c->AnswerLines(), "text:department="));
        // The multipart type also carries a boundary, so the value is searched and not compared as
        // a whole.
        for (const auto& l : c->AnswerLines()) {
            if (l.starts_with("header:Content-Type=")) {
                EXPECT_NE(l.find("multipart/form-data"), std::string::npos);
            }
        }

        // Fields split at "@" when there is no "&"; surrounding spaces dropped.
        ASSERT_TRUE(c->HttpPostFile(service->baseUrl(), "test/echo", "  work_no=W1@file_name=F01.tif ",
                                    work_->path() / "案件.zip", "file"));
        expectCommon(c->AnswerLines());
        EXPECT_TRUE(hasLine(c->AnswerLines(), "text:work_no=W1"));
        EXPECT_TRUE(hasLine(c->AnswerLines(), "text:file_name=F01.tif"));
        // The echoed part reads name=file name|type|size|digest. Size and digest together show
        // that the 307200 bytes arrived complete and unchanged.
        EXPECT_TRUE(hasLine(c->AnswerLines(), "part:file=案件.zip|application/octet-stream|" +
                                                  std::to_string(binary.size()) + "|" + fnv1a(binary)));

        std::string shortAnswer;
        const fs::path target = work_->path() / "Language.Lng";
        ASSERT_TRUE(c->HttpGetFile(service->baseUrl() + "Language.Lng", "", "", target, shortAnswer));
        EXPECT_EQ(shortAnswer, "");
        EXPECT_EQ(readFile(target), languageBytes());
        // After a long download the answer lines hold a trace of the transfer, not the file's
        // content: "Loading", then "Received 2008 bytes".
        EXPECT_EQ(c->AnswerLines(),
                  (std::vector<std::string>{
                      "Loading", "Received " + std::to_string(languageBytes().size()) + " bytes"}));
    }
    // The credentials never reach the service's log.
    EXPECT_EQ(http_->log().find("密"), std::string::npos);
    EXPECT_EQ(http_->log().find("data="), std::string::npos);
    // Shows that requests do get logged, with path and status, so the two searches above aren't
    // passing on an empty log.
    EXPECT_NE(http_->log().find("GET /test/echo 200"), std::string::npos);
}

TEST_F(HttpTest, ShortAnswersOfAFileDownloadAreRefusalsOnlyUpTo400Bytes) {
    // The body is `size` bytes long with `first` as its first line. The rows pin the length limit
    // from both sides (400 and 401), the refusal words with their exact case ("nodata" refuses,
    // "NODATA" doesn't), and an empty body, which counts as a file.
    const struct {
        int size;
        std::string first;
        bool refused;
    } cases[] = {
        {400, "nodata", true}, {401, "nodata", false}, {12, "NO_FILE", true},
        {12, "NO_DATA", true}, {12, "NO FILE", true},  {5, "1", true},
        {40, "hello", false},  {400, "NODATA", false}, {0, "", false},
    };
    auto c = client();
    for (const auto& t : cases) {
        SCOPED_TRACE(t.first + " " + std::to_string(t.size));
        const fs::path target = work_->path() / "settings.zip";
        // A refusal must remove this older file, unlike a failed request, which leaves an existing
        // file alone.
        writeFile(target, "an older archive");
        // A leftover value, to prove the call resets shortAnswer even when there is no refusal.
        std::string shortAnswer = "stale";
        const std::string path = "test/size/" + std::to_string(t.size);
        ASSERT_TRUE(
            c->HttpGetFile(http_->baseUrl(), path, "first=" + FormEncode(t.first), target, shortAnswer))
            << c->HttpError().ErrorText;
        EXPECT_EQ(fs::exists(target), !t.refused);
        EXPECT_EQ(shortAnswer, t.refused ? t.first : "");
        if (!t.refused) {
            // The old content is 16 bytes, a size no row uses, so a match means the file was
            // really replaced.
            EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(t.size));
        }
        if (t.size > 0 && t.size <= 400) {
            EXPECT_EQ(c->AnswerLines().at(0), t.first);  // the answer is readable as text
        } else if (t.size > 400) {
            // Only the 401 row gets here, hence the fixed number; another row above 400 would need
            // its own count.
            EXPECT_EQ(c->AnswerLines(), (std::vector<std::string>{"Loading", "Received 401 bytes"}));
        }
        EXPECT_EQ(workFiles(),
                  t.refused ? std::vector<std::string>{} : std::vector<std::string>{"settings.zip"});
    }
}

TEST_F(HttpTest, FailuresCarryTheStatusOrTheErrorAndKeepAnExistingFile) {
    auto c = client();
    const fs::path target = work_->path() / "case.zip";
    writeFile(target, "the previous download");
    std::string shortAnswer;

    // A status other than 200: code and reason phrase; the body is the answer.
    EXPECT_FALSE(c->HttpGetText(http_->baseUrl() + "test/status/500", ""));
    EXPECT_EQ(c->HttpError().ErrorCode, 500);
    EXPECT_EQ(c->HttpError().ErrorText, "Internal Server Error");
    // The body stays readable through AnswerLines although the call returned false.
    EXPECT_EQ(c->AnswerLines(), std::vector<std::string>{"status 500"});
    EXPECT_EQ(TransportErrorMessage(c->HttpError()), "錯誤代碼:500,Internal Server Error");

    EXPECT_FALSE(c->HttpGetFile(http_->baseUrl(), "service/nothing/here", "a=1", target, shortAnswer));
    EXPECT_EQ(c->HttpError().ErrorCode, 404);
    EXPECT_EQ(c->HttpError().ErrorText, "Not Found");
    // The body of the 404 answer must not end up in the target.
    EXPECT_EQ(readFile(target), "the previous download");
    EXPECT_EQ(workFiles(), std::vector<std::string>{"case.zip"});

    // A refused connection: -1 and the library's message; the trace says so.
    const std::string dead = "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/";
    EXPECT_FALSE(c->HttpGetFile(dead, "Language.Lng", "", target, shortAnswer));
    EXPECT_EQ(c->HttpError().ErrorCode, -1);
    EXPECT_NE(c->HttpError().ErrorText.find("Couldn't connect to server"), std::string::npos);
    // An ASSERT, because the lines after it index up to [2]. A failed download adds a third line
    // to the two a completed one leaves.
    ASSERT_EQ(c->AnswerLines().size(), 3u);
    EXPECT_EQ(c->AnswerLines()[1], "Received 0 bytes");
    EXPECT_EQ(c->AnswerLines()[2].rfind("Failed : ", 0), 0u);
    EXPECT_EQ(readFile(target), "the previous download");
    EXPECT_EQ(workFiles(), std::vector<std::string>{"case.zip"});

    // A successful request clears the previous failure.
    EXPECT_TRUE(c->HttpGetText(http_->baseUrl() + "test/echo", ""));
    EXPECT_EQ(c->HttpError().ErrorCode, 0);
    EXPECT_EQ(c->HttpError().ErrorText, "");
}

TEST_F(HttpTest, AnUntrustedCertificateFailsLikeAConnectionError) {
    auto c = client(false);
    EXPECT_FALSE(c->HttpGetText(https_->baseUrl() + "test/echo", ""));
    EXPECT_EQ(c->HttpError().ErrorCode, -1);
    EXPECT_NE(c->HttpError().ErrorText.find("SSL certificate problem"), std::string::npos)
        << c->HttpError().ErrorText;
    // A failed HttpGetText leaves no lines, whereas a failed HttpGetFile leaves its trace.
    EXPECT_TRUE(c->AnswerLines().empty());
    EXPECT_EQ(TransportErrorMessage(c->HttpError()).rfind("錯誤代碼:-1,SSL certificate problem", 0), 0u);

    // A certificate for another name fails too, even from the trusted CA.
    auto trusted = client();
    EXPECT_FALSE(
        trusted->HttpGetText("https://localhost.localdomain:" + std::to_string(https_->port()) + "/", ""));
    EXPECT_EQ(trusted->HttpError().ErrorCode, -1);
}

TEST_F(HttpTest, FollowsTenRedirectsAndNoMore) {
    auto c = client();
    EXPECT_TRUE(c->HttpGetText(https_->baseUrl() + "test/redirect/10", "")) << c->HttpError().ErrorText;
    EXPECT_EQ(c->AnswerLines(), (std::vector<std::string>{"0", "redirected"}));

    EXPECT_FALSE(c->HttpGetText(https_->baseUrl() + "test/redirect/11", ""));
    // Running over the limit is reported as a transport error, -1, and not as the status of the
    // last redirect.
    EXPECT_EQ(c->HttpError().ErrorCode, -1);
    EXPECT_NE(c->HttpError().ErrorText.find("Maximum (10) redirects followed"), std::string::npos);
}

TEST_F(HttpTest, TheSessionCheckAnswersWithTheLoginPage) {
    writeFile(dataDir() / "service.ini", "[session]\r\ndata=帳號 A/1\r\nverify=V9\r\n");
    auto c = client();
    std::string errMsg = "before";
    const std::string url = http_->baseUrl() + "test/session";

    ASSERT_TRUE(c->HttpGetText(url, "data=" + FormEncode("帳號 A/1") + "&verify=V9"));
    EXPECT_TRUE(CheckAnswer(AnswerRule::StatusZero, c->AnswerLines(), errMsg));
    // In a multipart part the form-encoded value arrives as it is.
    ASSERT_TRUE(c->HttpPostMultipart(url, "data=" + FormEncode("帳號 A/1") + "&verify=V9"));
    EXPECT_TRUE(CheckAnswer(AnswerRule::StatusZero, c->AnswerLines(), errMsg));

    // The request itself succeeds even with a wrong verify value, because the login page is an
    // ordinary answer. Callers have to run CheckAnswer on the lines to notice the refusal.
    ASSERT_TRUE(c->HttpGetText(url, "data=" + FormEncode("帳號 A/1") + "&verify=wrong"));
    EXPECT_FALSE(CheckAnswer(AnswerRule::StatusZero, c->AnswerLines(), errMsg));
    EXPECT_EQ(errMsg, "錯誤原因:閒置過久或被登出,請重新登入");

    // An ended session: even the language file answers with the login page.
    writeFile(dataDir() / "service.ini", "[Session]\r\nExpired=1\r\n");
    std::string shortAnswer;
    ASSERT_TRUE(c->HttpGetFile(http_->baseUrl() + "Language.Lng", "", "", work_->path() / "Language.Lng",
                               shortAnswer));
    // errMsg already holds the text expected below, so it is cleared to prove that this check sets
    // it again.
    errMsg.clear();
    EXPECT_FALSE(CheckAnswer(AnswerRule::NotStatusOne, c->AnswerLines(), errMsg));
    EXPECT_EQ(errMsg, "錯誤原因:閒置過久或被登出,請重新登入");
    EXPECT_EQ(http_->log().find("V9"), std::string::npos);
}

TEST_F(HttpTest, TheProxyVariablesCountOnlyWhileTheProxySwitchIsOn) {
    // Nothing listens on this port, so a request that goes through the proxy fails and one that
    // ignores the variables succeeds.
    const int deadProxy = testing::FreePort();
    EnvGuard httpProxy("http_proxy", "http://127.0.0.1:" + std::to_string(deadProxy));
    EnvGuard httpsProxy("https_proxy", "http://127.0.0.1:" + std::to_string(deadProxy));
    auto c = client();
    EXPECT_TRUE(c->HttpGetText(http_->baseUrl() + "test/echo", "")) << c->HttpError().ErrorText;
    EXPECT_TRUE(c->HttpGetText(https_->baseUrl() + "test/echo", "")) << c->HttpError().ErrorText;

    // Set after the client was made: the client has to follow the fixture's params_ and not keep a
    // copy from its construction.
    params_.ProxyInUse = true;
    EXPECT_FALSE(c->HttpGetText(http_->baseUrl() + "test/echo", ""));
    EXPECT_EQ(c->HttpError().ErrorCode, -1);
    // The port in the message is the proxy's, which tells this failure from one at the service
    // itself.
    EXPECT_NE(c->HttpError().ErrorText.find("port " + std::to_string(deadProxy)), std::string::npos)
        << c->HttpError().ErrorText;
}

// With the switch on, requests go through the proxy the environment names:
// plain HTTP as a proxied request, HTTPS through a CONNECT tunnel.
TEST_F(HttpTest, TheProxySwitchSendsRequestsThroughTheEnvironmentsProxy) {
    if (!fs::exists("/usr/bin/tinyproxy") || geteuid() != 0) GTEST_SKIP() << "tinyproxy needs root here";
    const fs::path dir = work_->path() / "proxy";
    fs::create_directories(dir);
    // tinyproxy writes its log as "nobody".
    fs::permissions(work_->path(), fs::perms::others_exec, fs::perm_options::add);
    // The "nobody" account must be able to create the log file in here.
    fs::permissions(dir, fs::perms::all);
    const int port = testing::FreePort();
    // With a ConnectPort line tinyproxy tunnels only to the ports listed, so the port of https_
    // has to be named for the HTTPS request to pass.
    writeFile(dir / "tinyproxy.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(port) +
                                          "\nListen 127.0.0.1\nAllow 127.0.0.1\nConnectPort " +
                                          std::to_string(https_->port()) + "\nLogFile \"" +
                                          (dir / "tinyproxy.log").string() + "\"\nLogLevel Info\n");
    testing::ChildProcess proxy;
    // -d keeps tinyproxy in the foreground, so the process started here is the one that stop()
    // ends.
    ASSERT_TRUE(proxy.start({"/usr/bin/tinyproxy", "-d", "-c", (dir / "tinyproxy.conf").string()},
                            work_->path() / "tinyproxy.out"));
    ASSERT_TRUE(testing::WaitForPort(port, std::chrono::seconds(5))) << proxy.output();
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    EnvGuard httpProxy("http_proxy", address);
    EnvGuard httpsProxy("https_proxy", address);

    params_.ProxyInUse = true;
    auto c = client();
    ASSERT_TRUE(c->HttpGetText(http_->baseUrl() + "test/echo", "")) << c->HttpError().ErrorText;
    const auto& lines = c->AnswerLines();
    // tinyproxy adds a Via header to plain HTTP requests it forwards, and the echo route returns
    // it.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("header:Via=") && l.find("tinyproxy") != std::string::npos;
    }));
    EXPECT_TRUE(c->HttpGetText(https_->baseUrl() + "test/echo", "")) << c->HttpError().ErrorText;
    proxy.stop();
    // Inside the tunnel the request is encrypted and the proxy can add no header, so its log has
    // to show that the HTTPS request came through.
    EXPECT_NE(readFile(dir / "tinyproxy.log").find("CONNECT"), std::string::npos) << proxy.output();
}

TEST_F(HttpTest, ASilentServerTimesOutAndTheWindowKeepsPumping) {
    auto c = client();
    // One second of silence is allowed, less than the service takes to answer the route below.
    c->Settings().timeoutSeconds = 1;
    int pumps = 0;
    c->SetPump([&] { ++pumps; });
    EXPECT_FALSE(c->HttpGetText(http_->baseUrl() + "test/slow/3000", ""));
    EXPECT_EQ(c->HttpError().ErrorCode, -1);
    EXPECT_NE(c->HttpError().ErrorText.find("too slow"), std::string::npos) << c->HttpError().ErrorText;
    // How often the pump runs depends on timing, so only its having run is checked.
    EXPECT_GT(pumps, 0);
}

}  // namespace
}  // namespace qs
