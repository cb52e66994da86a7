// Network faults during an upload, against real sockets on 127.0.0.1: after
// a normal start-up the control is pointed at a faulty peer (nothing
// listening, a server that accepts and stays silent, one that answers 500,
// one that cuts its answer short, one that resets the connection, HTTPS
// servers with a certificate nobody vouches for, one that has expired and
// one made out for another host), or the case goes over FTPS to a vsftpd
// whose session is killed while the archive is on its way. Each fault gives
// one message and keeps the case; nothing reaches the service.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "control/control.h"
#include "control/scripted_operator.h"
#include "control/upload_commands.h"
#include "imaging/image_file.h"
#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "integration/support/loopback.h"
#include "integration/support/process.h"
#include "integration/support/vsftpd.h"
#include "store/case_files.h"
#include "store/upload_marker.h"
#include "support/ini_file.h"
#include "support/list_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

enum class Fault { Refused, Silent, Status500, Truncated, Reset };

// A peer on 127.0.0.1 that misbehaves the same way on every connection.
class FaultyPeer {
  public:
    explicit FaultyPeer(Fault fault) : fault_(fault) {
        fd_ = testing::BindLoopback(port_);
        if (fault == Fault::Refused) {
            ::close(fd_);  // the port is free again: nothing listens
            fd_ = -1;
            return;
        }
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~FaultyPeer() {
        stop_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        for (int c : open_) ::close(c);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0);  // the request's head
            std::string answer;
            switch (fault_) {
                case Fault::Status500:
                    answer = "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nerror";
                    break;
                case Fault::Truncated:
                    answer = "HTTP/1.0 200 OK\r\nContent-Length: 200\r\n\r\n0\r\nOK";
                    break;
                case Fault::Reset: {
                    linger l{1, 0};
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    break;
                }
                default:
                    break;
            }
            if (fault_ == Fault::Silent) {
                open_.push_back(c);  // keeps the connection open, says nothing
                continue;
            }
            if (!answer.empty()) (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    Fault fault_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> open_;
};

// A case of one page; `padding` bytes after the image make its archive larger.
void writeCase(const fs::path& workDir, const std::string& caseId, std::size_t padding = 0) {
    const fs::path folder = workDir / caseId / "INCM0001";
    fs::create_directories(folder);
    saveImage(folder / "001_INCM00010100001.tif", PageImage(160, 120, PixelFormat::Bw1, 200, 200));
    if (padding > 0)
        std::ofstream(folder / "001_INCM00010100001.tif", std::ios::binary | std::ios::app)
            << std::string(padding, 'x');
    WritePageList(folder, {"001_INCM00010100001.tif"});
    WriteCaseDocList(workDir / caseId, {{"INCM0001", 1}});
    writeList(workDir / caseId / "Context.dat", {});
    WriteCaseList(workDir, {caseId});
}

TEST(NetworkFaults, EachFaultGivesOneMessageAndKeepsTheCase) {
    testing::TempDir tmp("qs-netfaults");
    const fs::path data = tmp.path() / "data";
    fs::copy(testing::DemoDataDir(), data, fs::copy_options::recursive);
    {
        const fs::path table = data / "tables/6.txt";
        std::istringstream in(testing::ReadAll(table));
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("DEMO!@!CASE_IN_TIME!@!")) out += line + "\n";
        std::ofstream(table, std::ios::binary | std::ios::trunc) << out;
    }
    testing::CaseService service;
    std::string error;
    ASSERT_TRUE(service.start({data, {}, {}, false, {}}, error)) << error;
    // HTTPS services: one whose certificate the control has no authority
    // for, and, with the authority trusted, one whose certificate has
    // expired and one whose certificate names another host.
    testing::TestCa ca;
    fs::create_directories(tmp.path() / "ca");
    ASSERT_TRUE(ca.make(tmp.path() / "ca", error)) << error;
    testing::TestCa::Issued expired, otherHost;
    ASSERT_TRUE(ca.issue("expired", "IP:127.0.0.1", -1, expired, error)) << error;
    ASSERT_TRUE(ca.issue("other", "DNS:cases.example.com", 30, otherHost, error)) << error;
    testing::CaseService untrusted, expiredService, otherHostService;
    ASSERT_TRUE(untrusted.start({data, ca.serverCert, ca.serverKey, false, {}}, error)) << error;
    ASSERT_TRUE(expiredService.start({data, expired.cert, expired.key, false, {}}, error)) << error;
    ASSERT_TRUE(otherHostService.start({data, otherHost.cert, otherHost.key, false, {}}, error)) << error;
    // An FTPS server slowed down so that an upload lasts long enough to be
    // cut: 64 KB/s for an archive of about 600 KB.
    testing::VsftpdServer ftp;
    std::string noFtp = testing::VsftpdServer::unavailableReason();
    if (noFtp.empty()) {
        ftp.setExtraConfig("local_max_rate=65536\n");
        if (!ftp.start(error)) noFtp = error;
    }

    enum class Peer { Faulty, Untrusted, Expired, OtherHost, FtpsDropped };
    struct Row {
        const char* name;
        Fault fault;
        Peer peer = Peer::Faulty;
    };
    const Row rows[] = {
        {"connection refused", Fault::Refused},
        {"silent server", Fault::Silent},
        {"HTTP 500", Fault::Status500},
        {"truncated answer", Fault::Truncated},
        {"connection reset", Fault::Reset},
        {"untrusted certificate", Fault::Refused, Peer::Untrusted},
        {"expired certificate", Fault::Refused, Peer::Expired},
        {"certificate for another host", Fault::Refused, Peer::OtherHost},
        {"FTPS connection dropped during the upload", Fault::Refused, Peer::FtpsDropped},
    };
    int tried = 0, lost = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.peer == Peer::FtpsDropped && !noFtp.empty()) {
            std::cout << row.name << ": skipped, " << noFtp << "\n";
            continue;
        }
        const fs::path appData = tmp.path() / ("appdata-" + std::to_string(tried));
        fs::create_directories(tmp.path() / "nopages");
        ScriptedOperator op;
        op.setYesToAll(true);
        ControlOptions options;
        options.appDataDir = appData;
        options.scannerSource = "folder:" + (tmp.path() / "nopages").string();
        options.transport.timeoutSeconds = 3;  // the silent server ends the wait quickly
        options.transport.connectTimeoutSeconds = 3;
        if (row.peer == Peer::Expired || row.peer == Peer::OtherHost)
            options.transport.caFile = ca.caCert.string();
        if (row.peer == Peer::FtpsDropped) options.transport.caFile = ftp.caFile().string();
        Control control(op, std::move(options));
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"url", service.baseUrl()}, {"mode", "NSCAN"}, {"work_no", "DEMO"}, {"userunit", "U01"}})
            ASSERT_TRUE(control.SetProperty(name, value));
        ASSERT_TRUE(control.Startup());
        const std::string caseId = "NF" + std::to_string(1000 + tried);
        writeCase(control.session().WorkDir(), caseId, row.peer == Peer::FtpsDropped ? 600000 : 0);
        control.session().tree->BuildTree();

        FaultyPeer peer(row.fault);
        std::string url = peer.url();
        if (row.peer == Peer::Untrusted) url = untrusted.baseUrl();
        if (row.peer == Peer::Expired) url = expiredService.baseUrl();
        if (row.peer == Peer::OtherHost) url = otherHostService.baseUrl();
        std::thread cutter;
        std::atomic<bool> cut{false}, done{false};
        if (row.peer == Peer::FtpsDropped) {
            // The service sends this case over FTPS; the vsftpd session goes
            // a second after the archive started to arrive on the server.
            url = service.baseUrl();
            IniFile ini(data / "service.ini", "UTF-8");
            for (const auto& [section, key, value] :
                 std::vector<std::tuple<std::string, std::string, std::string>>{
                     {"transfer", "default", "ftps"},
                     {"ftps", "protocol", "ftps"},
                     {"ftps", "host", "127.0.0.1"},
                     {"ftps", "port", std::to_string(ftp.port())},
                     {"ftps", "user", ftp.user()},
                     {"ftps", "password", ftp.password()},
                     {"ftps", "folder", "cases/{case_no}"},
                     {"ftps", "root", ftp.home().string()}})
                ini.writeString(section, key, value);
            cutter = std::thread([&] {
                const fs::path arriving = ftp.home() / "cases" / caseId / (caseId + ".zip");
                std::error_code ec;
                while (!done && !fs::exists(arriving, ec))
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (done) return;
                std::this_thread::sleep_for(std::chrono::seconds(1));
                cut = ftp.killSessions() > 0;
            });
        }
        ASSERT_TRUE(control.SetProperty("url", url));
        const auto t0 = std::chrono::steady_clock::now();
        TransBtnClick(control);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
        if (cutter.joinable()) {
            done = true;
            cutter.join();
            EXPECT_TRUE(cut) << "the upload ended before its connection was cut";
            IniFile(data / "service.ini", "UTF-8").writeString("transfer", "default", "");
            EXPECT_FALSE(fs::exists(ftp.home() / "cases" / caseId / (caseId + ".zip")) &&
                         fs::file_size(ftp.home() / "cases" / caseId / (caseId + ".zip")) > 600000)
                << "the whole archive arrived";
        }
        ++tried;
        EXPECT_LT(seconds, 30) << "the time-outs end the wait";
        ASSERT_EQ(op.messages().size(), 1u) << ::testing::PrintToString(op.transcript());
        EXPECT_FALSE(op.messages()[0].empty());
        std::cout << row.name << " (" << seconds << " s): " << op.messages()[0] << "\n";
        const fs::path work = control.session().WorkDir();
        const bool kept = fs::exists(work / caseId / "INCM0001" / "001_INCM00010100001.tif") &&
                          ReadCaseList(work) == std::vector<std::string>{caseId};
        EXPECT_TRUE(kept) << op.messages()[0];
        EXPECT_FALSE(fs::exists(data / "received" / caseId));
        // The FTPS put failed before the service was told: nothing can have
        // arrived, so no record of an unanswered upload stays.
        if (row.peer == Peer::FtpsDropped) {
            EXPECT_FALSE(HasUploadMarker(work / caseId));
        }
        lost += !kept;
    }
    std::cout << "network faults tried: " << tried << ", cases lost: " << lost << "\n";
}

}  // namespace
}  // namespace qs
