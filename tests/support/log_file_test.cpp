// The log file: entry prefix, appending in the code page, start-up trimming.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "support/codepage.h"
#include "support/error.h"
#include "support/log_file.h"
#include "support/test_dir.h"

namespace qs {
namespace {

// std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2. With
// tm_isdst at -1, mktime works out itself whether summer time applies; a fixed value could shift
// the result by an hour.
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(LogLine, FormatsLocalTimeAndCaseNumber) {
    EXPECT_EQ(LogLine("A1230001", localTime(2024, 3, 5, 7, 8, 9)), "20240305 07:08:09  caseNo=A1230001  ");
    // An empty case number keeps its label and the two blanks after it, so the layout of the
    // prefix does not change.
    EXPECT_EQ(LogLine("", localTime(1999, 12, 31, 23, 59, 58)), "19991231 23:59:58  caseNo=  ");
}

TEST(LogFile, AppendsLinesInTheCodePageWithCrLf) {
    test::TempDir dir;
    TLogFile log(dir / "QORVACheck.log");
    log.WriteLog("first");
    // LogLine ends in two blanks, so the message can be joined on directly.
    log.WriteLog(LogLine("C1", localTime(2024, 1, 2, 3, 4, 5)) + "上傳成功");
    // Empty text still makes an entry: a bare CR LF, the second one at the end of the expected
    // bytes.
    log.WriteLog("");
    EXPECT_EQ(test::readBytes(dir / "QORVACheck.log"),
              "first\r\n20240102 03:04:05  caseNo=C1  " + encodeToCodePage("上傳成功") + "\r\n\r\n");
}

TEST(LogFile, MarksWhatTheCodePageCannotHoldAndKeepsTheLine) {
    test::TempDir dir;
    TLogFile log(dir / "a.log");
    // A character outside the code page becomes its code point in hex, as <U+1F600> for the emoji,
    // and a byte that is not valid UTF-8 becomes <0xFF>. In the literal, the blank after \xFF also
    // ends the escape, which would otherwise take in further hex digits.
    log.WriteLog("案件 们 é 😀 bad\xFF end");
    EXPECT_EQ(test::readBytes(dir / "a.log"),
              encodeToCodePage("案件") + " <U+4EEC> <U+00E9> <U+1F600> bad<0xFF> end\r\n");
}

// A value with CR LF cannot forge an entry of its own; the log is the
// owner's alone.
TEST(LogFile, OneEntryIsOneLineAndTheFileIsPrivate) {
    test::TempDir dir;
    TLogFile log(dir / "a.log");
    // CR and LF inside the text are written as the visible characters \r and \n, so the only real
    // line break is the one WriteLog adds at the end.
    log.WriteLog("FUserName=op\r\n20240101 00:00:00  caseNo=X  上傳成功\nend\r");
    EXPECT_EQ(test::readBytes(dir / "a.log"), "FUserName=op\\r\\n20240101 00:00:00  caseNo=X  " +
                                                  encodeToCodePage("上傳成功") + "\\nend\\r\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.log").c_str(), &st), 0);
    // The mask drops the file type bits; 0600 gives read and write to the owner and nothing to
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogFile, EmptyLogFileWritesNothing) {
    // Without a file name logging is off, and WriteLog returns without an error.
    TLogFile log;
    EXPECT_TRUE(log.LogFile().empty());
    EXPECT_NO_THROW(log.WriteLog("nothing"));
}

TEST(LogFile, ReportsFileErrorsToTheCaller) {
    test::TempDir dir;
    // The folder is not created for the log. The error must contain the path, so the caller can
    // show which file failed.
    TLogFile missingFolder(dir / "no-such-folder" / "a.log");
    EXPECT_THAT([&] { missingFolder.WriteLog("x"); },
                testing::ThrowsMessage<Error>(testing::HasSubstr("no-such-folder/a.log")));
    TLogFile folder(dir.path());
    EXPECT_THROW(folder.WriteLog("x"), Error);
}

std::string numberedLines(int count, bool lastLineBreak = true) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        s += "line " + std::to_string(i);
        if (i < count || lastLineBreak) s += "\r\n";
    }
    return s;
}

TEST(TrimLogFile, CutsTheFirst10001LinesOnlyPastTheLimit) {
    struct Case {
        int lines;
        bool lastLineBreak;
        bool trimmed;
        int firstKept;  // number of the first remaining line
        int kept;
    };
    const Case cases[] = {
        {100001, true, true, 10002, 90000},  {100001, false, true, 10002, 90000},
        {120000, true, true, 10002, 109999}, {100000, true, false, 1, 100000},
        {100000, false, false, 1, 100000},   {5, true, false, 1, 5},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + (c.lastLineBreak ? " lines" : " lines, no final break"));
        const auto file = dir / "trim.log";
        const std::string before = numberedLines(c.lines, c.lastLineBreak);
        test::writeBytes(file, before);
        EXPECT_EQ(TrimLogFile(file), c.trimmed);
        const std::string after = test::readBytes(file);
        if (!c.trimmed) {
            EXPECT_EQ(after, before);
            continue;
        }
        // The CR LF in the search text makes the match cover the whole line number, not just its
        // first digits.
        EXPECT_EQ(after, before.substr(before.find("line " + std::to_string(c.firstKept) + "\r\n")));
        const auto breaks = std::count(after.begin(), after.end(), '\n');
        // Without a final break there is one break fewer than lines: 89999 + 1 = 90000.
        EXPECT_EQ(breaks + (c.lastLineBreak ? 0 : 1), c.kept);
    }
}

TEST(TrimLogFile, MissingOrEmptyFileIsLeftAlone) {
    test::TempDir dir;
    EXPECT_FALSE(TrimLogFile(dir / "none.log"));
    // Looking at a missing log must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir / "none.log"));
    test::writeBytes(dir / "empty.log", "");
    EXPECT_FALSE(TrimLogFile(dir / "empty.log"));
}

TEST(TrimLogFile, SmallLimitsForCallersThatSetThem) {
    test::TempDir dir;
    test::writeBytes(dir / "a.log", numberedLines(4));
    EXPECT_TRUE(TrimLogFile(dir / "a.log", 3, 2));
    EXPECT_EQ(test::readBytes(dir / "a.log"), "line 3\r\nline 4\r\n");
}

}  // namespace
}  // namespace qs
