// Pure parts of the FTPS helper; the dialogue itself is tested against
// vsftpd in tests/integration/ftps_test.cpp.
#include <gtest/gtest.h>

#include "service/wob_ftp.h"

using qs::WobFtp;

// An empty path gives the current folder, a leading slash ignores it, and doubled or trailing
// slashes disappear. "/a/b" with "../c/./d" drops b, adds c, skips the dot and adds d, giving
// "/a/c/d". Going up from the root stays at the root.
TEST(WobFtpPaths, ResolveAgainstCurrentFolder) {
    struct Case {
        const char* current;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/", "", "/"},           {"/a/b", "", "/a/b"},
        {"/", "a/b/", "/a/b"},    {"/a", "b", "/a/b"},
        {"/a", "/x//y/", "/x/y"}, {"/a/b", "../c/./d", "/a/c/d"},
        {"/a", "../../..", "/"},  {"/home/u", "2024 一", "/home/u/2024 一"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WobFtp::resolvePath(c.current, c.path), c.expected) << c.current << " + " << c.path;
}

TEST(WobFtpTrace, PassCommandIsMasked) {
    // The mask is five stars whatever the password's length: six characters here, none in the
    // empty case below.
    EXPECT_EQ(WobFtp::maskCommand("PASS s3cr3t", "s3cr3t"), "PASS *****");
    EXPECT_EQ(WobFtp::maskCommand("pass s3cr3t", "s3cr3t"), "pass *****");
    EXPECT_EQ(WobFtp::maskCommand("PASS ", ""), "PASS *****");
    // Another command naming PASS has the password text replaced.
    EXPECT_EQ(WobFtp::maskCommand("SITE PASSWD old s3cr3t", "s3cr3t"), "SITE PASSWD old *****");
    // Commands without PASS are shown as sent, even when they hold the password's text.
    EXPECT_EQ(WobFtp::maskCommand("CWD /s3cr3t", "s3cr3t"), "CWD /s3cr3t");
    // Here the user name equals the password, and the line is still shown unchanged.
    EXPECT_EQ(WobFtp::maskCommand("USER bob", "bob"), "USER bob");
}

TEST(WobFtpTrace, CertificateNamesAsLibcurlReportsThem) {
    // Fields are split at commas and stored by name, without the spaces around '=' and the comma.
    auto f = WobFtp::parseCertName("C = TW, O = Qorva Test, L = Taipei, CN = Qorva Test CA");
    EXPECT_EQ(f["C"], "TW");
    EXPECT_EQ(f["O"], "Qorva Test");
    EXPECT_EQ(f["L"], "Taipei");
    EXPECT_EQ(f["CN"], "Qorva Test CA");

    // Quoted values, escaped separators, UTF-8 bytes escaped as \XX.
    f = WobFtp::parseCertName(
        R"(C = TW, O = "Files, Inc.", OU = a\, b, L = \E5\8F\B0\E4\B8\AD, CN = 127.0.0.1)");
    // The comma inside quotes belongs to the value, and the quotes themselves are dropped.
    EXPECT_EQ(f["O"], "Files, Inc.");
    EXPECT_EQ(f["OU"], "a, b");
    // The six escapes are bytes, E5 8F B0 and E4 B8 AD, which join into two UTF-8 characters.
    EXPECT_EQ(f["L"], "台中");
    EXPECT_EQ(f["CN"], "127.0.0.1");

    // Compact form without spaces, and a missing field.
    f = WobFtp::parseCertName("CN=host,O=Org");
    EXPECT_EQ(f["CN"], "host");
    EXPECT_EQ(f["O"], "Org");
    // Uses count because f["L"] would insert an empty entry for the missing field.
    EXPECT_EQ(f.count("L"), 0u);
    EXPECT_TRUE(WobFtp::parseCertName("").empty());
}

TEST(WobFtpSession, CommandsWithoutConnectionFail) {
    // The function passed in translates messages for the user; the trace keeps its own English
    // wording.
    WobFtp ftp([](const std::string& t) { return t == "Ftps未連線" ? "FTPS not connected" : t; });
    const auto local = std::filesystem::temp_directory_path() / "qs-wobftp-unused";
    // All four calls run, left to right, before the loop body starts, so the error and trace read
    // inside are those left by the last one.
    for (bool ok :
         {ftp.FtpChangeDir("/"), ftp.FtpMakeDir("a"), ftp.FtpPut("x", local), ftp.FtpGet("x", local)}) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(ftp.FFtpError(), "FTPS not connected");
        EXPECT_EQ(ftp.trace().back(), "You are not connected. Use Connect command first.");
    }
    // A failed FtpGet must not leave an empty local file behind.
    EXPECT_FALSE(std::filesystem::exists(local));
    // Upload without a connection: the folder step fails first.
    EXPECT_FALSE(ftp.FtpUploadFile("a/b", "C1.zip", local));
    // The report holds the fixed text with the reason, then the folder, each ended by CRLF. The
    // file name is absent because sending was not reached.
    EXPECT_EQ(ftp.FFtpReport(), "Ftp無法建立路徑:FTPS not connected\r\na/b\r\n");
}

TEST(WobFtpSession, ConnectRefusesHostThatWouldChangeTheAddress) {
    WobFtp ftp;
    // Characters such as '/', '@', '?', a space or a line break would end the host part or move it
    // elsewhere in the address, so these names are refused, as is an empty one.
    for (const char* host : {"", "evil.example/x", "user@host", "host?x", "a b", "h\r\nx"}) {
        qs::FtpSessionSettings s;
        s.host = host;
        s.port = 990;
        ftp.FtpPrepare(s);
        EXPECT_FALSE(ftp.FtpConnect()) << host;
        EXPECT_FALSE(ftp.connected());
        // The one object is used for all hosts, so the first trace line matches only if each
        // attempt starts a new trace.
        EXPECT_EQ(ftp.trace().front(), "Connecting to " + std::string(host) + ":990");
    }
    qs::FtpSessionSettings s;
    s.host = "127.0.0.1";
    // The host is valid this time, which leaves the port as the only reason to refuse.
    s.port = 0;
    ftp.FtpPrepare(s);
    EXPECT_FALSE(ftp.FtpConnect());
    EXPECT_EQ(ftp.FFtpError(), "Invalid FTP port 0");
}
