// A broken or hostile case service, played by a peer of the test's own on
// 127.0.0.1: answers that never end, that trickle, that announce gigabytes,
// redirects from HTTPS to plain HTTP, archives that unpack to far more than
// they weigh, a transfer answer naming a plain FTP server. Each exchange ends
// with one message within its limit or its deadline, and the operator's
// cancel ends a wait at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "control/control.h"
#include "control/scripted_operator.h"
#include "integration/support/case_service.h"
#include "integration/support/hostile_peer.h"
#include "integration/support/process.h"
#include "reference/ref_tables.h"
#include "service/reference_data.h"
#include "service/service_client.h"
#include "service/transfer_info.h"
#include "service/zip_archive.h"
#include "support/param_cipher.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::CaseService;
using testing::HostilePeer;
using testing::TempDir;
using Behaviour = HostilePeer::Behaviour;
using Clock = std::chrono::steady_clock;

// Builds the expected message from the same text constant the client uses. The text must contain
// {0}: without it find returns npos and replace throws std::out_of_range.
std::string withNumber(const char* text, unsigned long long n) {
    std::string out = text;
    out.replace(out.find("{0}"), 3, std::to_string(n));
    return out;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Goes through subfolders as well and lists folders by name too, so an empty result means that
// nothing at all was left behind.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;

// Small limits and deadlines, so that every hostile case ends in seconds.
TransportSettings smallLimits() {
    // Text, table and archive answers get 1, 2 and 3 MiB. As the limit appears in the error
    // message, the different sizes show which one was applied.
    TransportSettings s;
    s.deadlineSeconds = 2;
    s.transferDeadlineSeconds = 2;
    s.textAnswerBytes = kMiB;
    s.tableAnswerBytes = 2 * kMiB;
    s.settingsArchiveBytes = 3 * kMiB;
    s.caseArchiveBytes = 3 * kMiB;
    s.languageFileBytes = kMiB;
    return s;
}

TEST(HostileService, EveryRouteHasItsAnswerLimitAndStopsReadingThere) {
    TempDir work("qs-hostile");
    SessionParams params;
    ServiceClient client(params, smallLimits());
    // file chooses between HttpGetFile and HttpGetText, and limit is both the value passed on and
    // the number expected in the message.
    struct Row {
        const char* what;
        Behaviour behaviour;
        bool file;
        std::uintmax_t limit;
    };
    const Row rows[] = {
        {"endless text answer", Behaviour::Endless, false, kMiB},
        {"endless table answer", Behaviour::Endless, false, 2 * kMiB},
        {"table answer announcing 64 GiB", Behaviour::Announces, false, 2 * kMiB},
        {"endless archive answer", Behaviour::Endless, true, 3 * kMiB},
        {"archive answer announcing 64 GiB", Behaviour::Announces, true, 3 * kMiB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HostilePeer peer({.behaviour = row.behaviour});
        const auto start = Clock::now();
        const fs::path file = work.path() / "OMRSet.zip";
        std::string shortAnswer;
        // For the 1 MiB row 0 is passed instead of a limit, and the message must still name
        // 1048576: the client then falls back on textAnswerBytes from its settings. The table rows
        // pass their 2 MiB explicitly.
        const bool ok =
            row.file ? client.HttpGetFile(peer.url(), "settings", "", file, shortAnswer, row.limit)
                     : client.HttpGetText(peer.url() + "tables", "mode=1", row.limit == kMiB ? 0 : row.limit);
        EXPECT_FALSE(ok);
        EXPECT_EQ(client.HttpError().ErrorCode, -1);
        EXPECT_EQ(client.HttpError().ErrorText, withNumber(kAnswerTooLargeText, row.limit));
        // The bound equals the 2-second deadline of smallLimits, so a request that ran into the
        // deadline would not pass.
        EXPECT_LT(secondsSince(start), 2.0) << "cut off by the limit, not by the deadline";
        // Nothing of the answer is kept: no file, no temporary file, no lines.
        EXPECT_TRUE(filesIn(work.path()).empty()) << ::testing::PrintToString(filesIn(work.path()));
        if (!row.file) {
            EXPECT_TRUE(client.AnswerLines().empty());
        }
    }
}

TEST(HostileService, ATrickleEndsAtTheDeadlineAndTheOperatorCanCancel) {
    SessionParams params;
    TempDir work("qs-hostile");
    HostilePeer peer({.behaviour = Behaviour::Trickle});
    ServiceClient client(params, smallLimits());

    // Bytes keep coming (the socket time-out never fires): the deadline ends it.
    auto start = Clock::now();
    EXPECT_FALSE(client.HttpGetText(peer.url() + "tables", ""));
    EXPECT_EQ(client.HttpError().ErrorText, withNumber(kDeadlineText, 2));
    // Slightly less than 2 seconds, to allow for rounding in the timing. The lower bound shows
    // that the request was really held open until the deadline.
    EXPECT_GE(secondsSince(start), 1.9);
    EXPECT_LT(secondsSince(start), 5.0);
    std::string shortAnswer;
    start = Clock::now();
    EXPECT_FALSE(client.HttpGetFile(peer.url(), "case", "", work.path() / "c.zip", shortAnswer));
    EXPECT_EQ(client.HttpError().ErrorText, withNumber(kDeadlineText, 2));
    EXPECT_LT(secondsSince(start), 5.0);

    // The cancel button: asked from the progress, ends the wait at once.
    client.Settings().deadlineSeconds = 60;
    int asked = 0;
    // Answers false three times and true from the fourth question on, so the request is under way
    // before it is cancelled.
    client.SetCancel([&asked] { return ++asked > 3; });
    start = Clock::now();
    EXPECT_FALSE(client.HttpGetText(peer.url() + "tables", ""));
    EXPECT_EQ(client.HttpError().ErrorText, kCancelledText);
    EXPECT_LT(secondsSince(start), 5.0);

    // Abandoned (the host closes): later requests are not even sent.
    client.SetCancel({});
    const int seen = peer.requests();
    client.Abandon();
    EXPECT_FALSE(client.HttpGetText(peer.url() + "tables", ""));
    EXPECT_EQ(client.HttpError().ErrorText, kCancelledText);
    EXPECT_EQ(peer.requests(), seen);
}

TEST(HostileService, NoRedirectFromHttpsToPlainHttp) {
    TempDir dir("qs-hostile-tls");
    testing::TestCa ca;
    std::string error;
    ASSERT_TRUE(ca.make(dir.path(), error)) << error;
    fs::create_directories(dir.path() / "data");
    CaseService https, http;
    ASSERT_TRUE(https.start(
        {.dataDir = dir.path() / "data", .tlsCert = ca.serverCert, .tlsKey = ca.serverKey}, error))
        << error;
    ASSERT_TRUE(http.start({.dataDir = dir.path() / "data"}, error)) << error;
    // Stands for the plain HTTP target. Its request count is the proof of whether a redirect was
    // followed.
    HostilePeer plain({.behaviour = Behaviour::Fixed, .body = "0\r\nreceived\r\n"});

    SessionParams params;
    params.FReWrite = "Cookie: SID=secret";
    TransportSettings settings = smallLimits();
    // Lets the client accept the certificate of the HTTPS service. Otherwise the requests would
    // fail on the certificate and not on the redirect.
    settings.caFile = ca.caCert.string();
    ServiceClient client(params, settings);
    // The credentials would be posted again, in clear: refused, nothing sent.
    const std::string downgrade = https.baseUrl() + "test/goto?to=" + FormEncode(plain.url() + "caseupload");
    EXPECT_FALSE(client.HttpPostForm(downgrade, "data=secret-data&verify=v"));
    EXPECT_EQ(client.HttpError().ErrorText, kInsecureRedirectText);
    EXPECT_FALSE(client.HttpGetText(downgrade, ""));
    EXPECT_EQ(client.HttpError().ErrorText, kInsecureRedirectText);
    EXPECT_EQ(plain.requests(), 0);

    // HTTPS to HTTPS, and a service on plain HTTP, still redirect as before.
    EXPECT_TRUE(
        client.HttpGetText(https.baseUrl() + "test/goto?to=" + FormEncode(https.baseUrl() + "test/echo"), ""))
        << client.HttpError().ErrorText;
    // Both ends are plain HTTP here, so nothing is downgraded and the redirect is followed. The
    // count of the plain peer goes from 0 to 1.
    EXPECT_TRUE(client.HttpPostForm(http.baseUrl() + "test/goto?to=" + FormEncode(plain.url() + "x"), "a=1"))
        << client.HttpError().ErrorText;
    EXPECT_EQ(plain.requests(), 1);
}

TEST(HostileService, APlainFtpServerIsRefusedUnlessTheWorkstationAllowsIt) {
    const std::string key = kDefaultParamKey;
    // The connection data is the fifth line of the answer, enciphered with the key that is also
    // handed to QueryTransfer below. With different keys the line could not be read back.
    auto answer = [&](const std::string& protocol) {
        return "0\r\n-\r\nY\r\n/cases\r\n" + EncodeParam(protocol + "!@!127.0.0.1!@!2121!@!op!@!pw", key) +
               "\r\n";
    };
    struct Row {
        const char* protocol;
        bool allowPlain;
        bool ok;
    };
    // The sftp row is refused like plain ftp: no TLS switch was set on this fresh TransferInfo,
    // unlike in the FTPS tests, where it was on beforehand and the same name was accepted.
    const Row rows[] = {
        {"ftps", false, true}, {"ftp", false, false}, {"ftp", true, true}, {"sftp", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.protocol) + (row.allowPlain ? " allowed" : ""));
        HostilePeer peer({.behaviour = Behaviour::Fixed, .body = answer(row.protocol)});
        SessionParams params;
        params.FUrl = peer.url();
        TransportSettings settings = smallLimits();
        settings.allowPlainFtp = row.allowPlain;
        ServiceClient client(params, settings);
        TransferInfo info;
        // A marker value: a refused answer must leave it in place, an accepted one must overwrite
        // it.
        info.FFtpHost = "before";
        EXPECT_EQ(QueryTransfer(client, params, info, "A001", "upload", {}, key), row.ok);
        if (row.ok) {
            EXPECT_EQ(info.FFtpHost, "127.0.0.1");
            EXPECT_EQ(info.FFtpUseTLS, std::string(row.protocol) == "ftps");
        } else {
            EXPECT_EQ(params.FErrMsg, std::string("錯誤原因:") + kPlainFtpRefusedText);
            EXPECT_EQ(info.FFtpHost, "before") << "the transfer information is left as it was";
        }
    }
}

TEST(HostileService, ASettingsArchiveOverItsLimitsIsNeverUnpacked) {
    TempDir work("qs-hostile-zip");
    // 8 MiB of zeros weigh some kilobytes packed.
    const fs::path bomb = work.path() / "bomb.zip";
    // Packed, the archive stays below the 3 MiB that smallLimits allows for a settings download.
    // It therefore arrives complete, and what refuses it is a limit on unpacking.
    CreateZip(bomb, {{"big.xml", {}, std::string(8 * kMiB, '\0')}, {"ok.xml", {}, "<x/>"}});
    std::string bytes;
    {
        std::ifstream in(bomb, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    HostilePeer peer({.behaviour = Behaviour::Fixed, .body = bytes});

    struct Row {
        const char* what;
        ZipLimits limits;
        const char* message;
    };
    // Each row narrows one kind of limit. The 8388608 bytes of big.xml exceed 1048576 as an entry
    // and 4194304 as a total; packed to some kilobytes, their ratio is far above 50; and two
    // entries exceed one.
    const Row rows[] = {
        {"entry size", {.maxEntryBytes = kMiB}, "壓縮檔項目「big.xml」解壓後超過上限 1048576 位元組"},
        {"total size", {.maxTotalBytes = 4 * kMiB}, "壓縮檔解壓後總量超過上限 4194304 位元組"},
        {"ratio", {.maxRatio = 50, .ratioFloorBytes = kMiB}, "壓縮檔項目「big.xml」壓縮比超過上限 50 倍"},
        {"entry count", {.maxEntries = 1}, "壓縮檔項目過多: 2 個,上限為 1 個"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = work.path() / "OMRSITE";
        // Starts each row without the folder, so a file found afterwards can only come from this
        // row.
        fs::remove_all(folder);
        SessionParams params;
        params.FUrl = peer.url();
        TransportSettings settings = smallLimits();
        settings.archive = row.limits;
        ServiceClient client(params, settings);
        RefTables tables;
        ReferenceLoader loader(tables, client, params);
        EXPECT_FALSE(loader.LoadSettings(SettingsSet::OMR, folder));
        // Searches within the message, since FErrMsg may carry more text around the reason.
        EXPECT_NE(params.FErrMsg.find(row.message), std::string::npos) << params.FErrMsg;
        EXPECT_FALSE(fs::exists(folder / "big.xml"));
        EXPECT_FALSE(fs::exists(folder / "ok.xml")) << "nothing of a refused archive is written";
        EXPECT_FALSE(fs::exists(folder / "LastDateTime.dat"));
    }
}

TEST(HostileService, AnEndlessTableAnswerStopsTheStartUpWithItsMessage) {
    HostilePeer peer({.behaviour = Behaviour::Endless});
    SessionParams params;
    params.FUrl = peer.url();
    params.FWork_no = "DEMO";
    ServiceClient client(params, smallLimits());
    RefTables tables;
    ReferenceLoader loader(tables, client, params);
    EXPECT_FALSE(loader.LoadTable(RefTableId::Doc_Inf_List));
    // The number in the message is 2097152, the table limit, which shows that LoadTable applies it
    // and not the 1 MiB for text answers.
    EXPECT_EQ(params.FErrMsg, "錯誤代碼:-1," + withNumber(kAnswerTooLargeText, 2 * kMiB));
}

// The operator's wait panel: a cancel pressed during the start-up's wait.
class CancellingOperator : public ScriptedOperator {
  public:
    // False for the first five questions and true from the sixth, so the start-up is already
    // waiting when the cancel comes.
    bool cancelRequested() override { return ++asked_ > 5; }

  private:
    int asked_ = 0;
};

TEST(HostileService, TheStartUpEndsAtTheDeadlineOrWhenTheOperatorCancels) {
    TempDir dir("qs-hostile-startup");
    HostilePeer peer({.behaviour = Behaviour::Trickle});
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "deadline");
        ScriptedOperator waiting;
        CancellingOperator cancelling;
        // Both operators exist in each pass and the reference picks one. They are declared before
        // control, so they outlive it.
        ScriptedOperator& op = cancel ? cancelling : waiting;
        ControlOptions options;
        options.appDataDir = dir.path() / "appdata";
        options.transport = smallLimits();
        // Raises both deadlines far above the 10 seconds checked below, which leaves the cancel as
        // the reason for the end. The other pass keeps the 2 seconds.
        if (cancel) options.transport.deadlineSeconds = options.transport.transferDeadlineSeconds = 60;
        Control control(op, std::move(options));
        ASSERT_TRUE(control.SetProperty("url", peer.url()));
        ASSERT_TRUE(control.SetProperty("work_no", "DEMO"));
        const auto start = Clock::now();
        EXPECT_FALSE(control.Startup());
        EXPECT_LT(secondsSince(start), 10.0);
        // Stops before messages()[0] is read from an empty list, and also shows that the operator
        // is told once, not again for later steps of the start-up.
        ASSERT_EQ(op.messages().size(), 1u) << ::testing::PrintToString(op.messages());
        const std::string why = cancel ? std::string(kCancelledText) : withNumber(kDeadlineText, 2);
        EXPECT_EQ(op.messages()[0], std::string(kLanguageFileError) + "錯誤代碼:-1," + why);
    }
}

// The workstation's own settings file changes the limits before the first request.
TEST(HostileService, TheLocalSettingsFileSetsTheLimits) {
    TempDir dir("qs-hostile-local");
    fs::create_directories(dir.path());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is read. The last two entries are a negative number and a word, neither usable as
    // a size.
    std::ofstream(dir.path() / kLocalSettingsFileName)
        << "[Service]\r\nDeadlineSeconds=7\r\nTableAnswerBytes=12345\r\nArchiveMaxEntries=9\r\n"
           "AllowPlainFtp=Y\r\nCaseArchiveBytes=-4\r\nTextAnswerBytes=lots\r\n";
    TransportSettings s;
    ReadLocalTransportSettings(dir.path() / kLocalSettingsFileName, s);
    EXPECT_EQ(s.deadlineSeconds, 7);
    EXPECT_EQ(s.tableAnswerBytes, 12345u);
    EXPECT_EQ(s.archive.maxEntries, 9u);
    EXPECT_TRUE(s.allowPlainFtp);
    const TransportSettings defaults;
    EXPECT_EQ(s.caseArchiveBytes, defaults.caseArchiveBytes) << "a bad value keeps the default";
    EXPECT_EQ(s.textAnswerBytes, defaults.textAnswerBytes);
    // The file does not mention this setting, so it must keep its default although the similar
    // DeadlineSeconds was changed.
    EXPECT_EQ(s.transferDeadlineSeconds, defaults.transferDeadlineSeconds);
}

}  // namespace
}  // namespace qs
