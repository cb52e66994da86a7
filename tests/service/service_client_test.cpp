// ServiceClient's text helpers and the failures that happen before a request
// reaches the network. Exchanges with a real service are in
// tests/integration/http_test.cpp.
#include "service/service_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qs {
namespace {

// Letters, digits and * @ . _ - $ ! ' ( ) stay as they are, a space becomes '+', and other bytes
// become '%' with two upper-case hex digits. Encoding goes by byte, so one Chinese character in
// UTF-8 yields three groups.
TEST(FormEncode, KeepsTheSafeCharactersAndEncodesEveryOtherByte) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"AZaz09*@._-$!'()", "AZaz09*@._-$!'()"},
        {"a b", "a+b"},
        {"a/b", "a%2Fb"},
        {"中", "%E4%B8%AD"},
        {"x=1&y=~%+", "x%3D1%26y%3D%7E%25%2B"},
        {std::string("\n\t\x7F", 3), "%0A%09%7F"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormEncode(c.in), c.out) << c.in;
}

// CR, LF and CRLF each count as one break. A break at the end adds no empty line, but an empty
// line in the middle is kept, since later lines are found by position. A leading byte order mark
// is dropped, and each byte that is not valid UTF-8 becomes U+FFFD, so the cut-off pair E4 B8
// yields two.
TEST(SplitAnswerLines, SplitsAtAnyLineBreakAndCleansTheText) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string in;
        Lines out;
    } cases[] = {
        {"0\r\nabc\r\n", {"0", "abc"}},
        {"0\nabc", {"0", "abc"}},
        {"0\rabc\r", {"0", "abc"}},
        {"0\r\n\r\nlast", {"0", "", "last"}},
        {"\xEF\xBB\xBF"
         "0\r\n",
         {"0"}},
        {"ok\xFFz\xE4\xB8", {"ok\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitAnswerLines(c.in), c.out) << c.in;
}

TEST(ScreenAnswer, ReadsStatusReasonAndTheLoginMarker) {
    // The marker has spaces around it and is not on the first line, and must still be found.
    const std::vector<std::string> page = {"<html>", std::string("  ") + kLoginScriptCW00 + "  ", "</html>"};
    const ScreenedAnswer cw = ScreenAnswer(page);
    // The first line is the status whatever it holds, even when the answer is a web page.
    EXPECT_EQ(cw.status, "<html>");
    EXPECT_TRUE(cw.expired);
    // Each login marker is recognised only when it is the one asked for, so a caller has to name
    // the page its service sends.
    EXPECT_FALSE(ScreenAnswer(page, LoginMarker::QORVA00).expired);
    EXPECT_TRUE(ScreenAnswer({"x", kLoginScriptQORVA00}, LoginMarker::QORVA00).expired);

    const ScreenedAnswer fail = ScreenAnswer({"1", "reason"});
    EXPECT_EQ(fail.status, "1");
    EXPECT_EQ(fail.reason, "reason");
    EXPECT_FALSE(fail.expired);
    // An answer without lines gives an empty status instead of reading a first line that is not
    // there.
    EXPECT_EQ(ScreenAnswer({}).status, "");
}

TEST(CheckAnswer, FollowsTheStatusConventionOfEachExchange) {
    const std::string marker = kLoginScriptCW00;
    const std::string expired = "錯誤原因:閒置過久或被登出,請重新登入";
    const struct {
        AnswerRule rule;
        std::vector<std::string> lines;
        bool ok;
        // CheckAnswer writes this text only when it has a reason or an expired login to report. A
        // plain bad answer returns false and leaves the old text, so the caller cannot rely on a
        // new message.
        std::string errMsg;  // "keep" when the previous text must stay
    } cases[] = {
        // tables: the status line decides, the marker only after another status
        {AnswerRule::StatusZero, {"0", "row"}, true, "keep"},
        {AnswerRule::StatusZero, {"0", marker}, true, "keep"},
        {AnswerRule::StatusZero, {"1", "沒有資料"}, false, "錯誤原因:沒有資料"},
        {AnswerRule::StatusZero, {"<html>", marker}, false, expired},
        {AnswerRule::StatusZero, {"<html>", "x"}, false, "keep"},
        {AnswerRule::StatusZero, {}, false, "keep"},
        // language file, print log
        {AnswerRule::NotStatusOne, {"[Messages]", "a=b"}, true, "keep"},
        {AnswerRule::NotStatusOne, {"1", "no file"}, false, "錯誤原因:no file"},
        {AnswerRule::NotStatusOne, {"<html>", marker}, false, expired},
        // case upload
        {AnswerRule::UploadStatusZero, {"0", "ok"}, true, "keep"},
        {AnswerRule::UploadStatusZero, {"0", marker}, false, expired},
        {AnswerRule::UploadStatusZero, {"2", "too big"}, false, "錯誤原因:too big"},
    };
    for (const auto& c : cases) {
        // Set again for each case, because CheckAnswer writes through the reference. The same
        // lines "0" and marker pass under StatusZero but fail under UploadStatusZero, where the
        // marker counts even after a good status.
        std::string errMsg = "keep";
        EXPECT_EQ(CheckAnswer(c.rule, c.lines, errMsg), c.ok)
            << static_cast<int>(c.rule) << " " << c.lines.size();
        EXPECT_EQ(errMsg, c.errMsg);
    }
}

TEST(ErrorMessages, AreBuiltFromLookedUpParts) {
    // The lookup puts <> around each text it is given, so the expected strings show what is
    // translated: the labels are, while the code and the server's own text are not.
    const TextLookup upper = [](const std::string& s) { return "<" + s + ">"; };
    EXPECT_EQ(TransportErrorMessage({404, "Not Found"}), "錯誤代碼:404,Not Found");
    EXPECT_EQ(TransportErrorMessage({-1, "Timeout"}, upper), "<錯誤代碼:>-1,Timeout");
    EXPECT_EQ(ReasonErrorMessage("x", upper), "<錯誤原因:>x");
    // The label and the reason are looked up separately, hence two pairs of brackets.
    EXPECT_EQ(ExpiredErrorMessage(upper), "<錯誤原因:><閒置過久或被登出,請重新登入>");
}

// Requests refused before anything is sent: the error says why, not a
// connection failure (port 1 of 127.0.0.1 refuses connections).
TEST(ServiceClient, RefusesBadRequestsBeforeSending) {
    SessionParams params;
    ServiceClient client(params);

    // The name "a" appears twice. The request is refused while its fields are being read, so the
    // error is about the duplicate and not the closed port.
    EXPECT_FALSE(client.HttpPostMultipart("http://127.0.0.1:1/x", "a=1&b=2&a=3"));
    EXPECT_EQ(client.HttpError().ErrorCode, -1);
    EXPECT_EQ(client.HttpError().ErrorText, "Duplicates not allowed");

    // The file is opened before connecting, so its path is in the error although the port would
    // refuse the connection too.
    EXPECT_FALSE(client.HttpPostFile("http://127.0.0.1:1/", "x", "a=1", "/nonexistent/file.zip", "file"));
    EXPECT_EQ(client.HttpError().ErrorCode, -1);
    EXPECT_NE(client.HttpError().ErrorText.find("/nonexistent/file.zip"), std::string::npos);

    // Only HTTP and HTTPS: an address from the page cannot read local files.
    EXPECT_FALSE(client.HttpGetText("file:///etc/passwd", ""));
    EXPECT_EQ(client.HttpError().ErrorCode, -1);
    // A refused request must not leave lines that a caller could take for an answer.
    EXPECT_TRUE(client.AnswerLines().empty());

    // A refused connection after all that is reported as such.
    EXPECT_FALSE(client.HttpGetText("http://127.0.0.1:1/x", "a=1"));
    // The code is -1 here as well, as there is no HTTP status to report; only the text tells a
    // refused connection from a refused request. It must also replace the error of the calls
    // before.
    EXPECT_EQ(client.HttpError().ErrorCode, -1);
    EXPECT_NE(client.HttpError().ErrorText.find("127.0.0.1 port 1"), std::string::npos);
}

TEST(ServiceClient, GetFileIntoAMissingFolderFailsWithoutSending) {
    SessionParams params;
    ServiceClient client(params);
    // Starts with old text to show that the output is cleared even when the call fails early.
    std::string shortAnswer = "old";
    // The target file is created before the request goes out, so a missing folder is reported
    // instead of the refused connection.
    EXPECT_FALSE(client.HttpGetFile("http://127.0.0.1:1/", "x", "", "/nonexistent/dir/out.zip", shortAnswer));
    EXPECT_EQ(client.HttpError().ErrorCode, -1);
    EXPECT_NE(client.HttpError().ErrorText.find("cannot create /nonexistent/dir/out.zip"), std::string::npos);
    EXPECT_EQ(shortAnswer, "");
}

}  // namespace
}  // namespace qs
