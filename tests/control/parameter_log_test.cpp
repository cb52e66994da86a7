// The start-up's parameter lines in the log: what would let a reader act as
// the operator is masked.
#include "control/parameter_log.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

// Checks the masking helpers on their own and then the log lines built from a full set of session
// parameters. Values that grant access become five asterisks, while the rest, such as the user
// name, stays readable.
TEST(ParameterLog, MasksCredentialsHeadersOldCaseKeysAndUrlUserInfo) {
    struct Row {
        const char* url;
        const char* masked;
    };
    // Only the part before the host is masked. The @ in ?next=a@b comes after the path has begun
    // and stays.
    const Row urls[] = {
        {"https://cases.example/app/", "https://cases.example/app/"},
        {"https://op:pw@cases.example/app/", "https://*****@cases.example/app/"},
        {"http://token@127.0.0.1:8080/", "http://*****@127.0.0.1:8080/"},
        {"https://cases.example/app/?next=a@b", "https://cases.example/app/?next=a@b"},
        {"no address", "no address"},
    };
    for (const Row& r : urls) EXPECT_EQ(MaskUrlUserInfo(r.url), r.masked) << r.url;

    // Records are split by tabs and fields by @#,. The fifth and sixth fields of each record are
    // masked, also when the sixth is the last.
    EXPECT_EQ(MaskOldCaseInfo("A1@#,2023@#,VOD@#,Y@#,DATA1@#,VER1@#,LN01[2]\tB2@#,2024@#,VOD@#,N@#,D2@#,V2"),
              "A1@#,2023@#,VOD@#,Y@#,*****@#,*****@#,LN01[2]\tB2@#,2024@#,VOD@#,N@#,*****@#,*****");
    // A record too short to have a fifth field is unchanged.
    EXPECT_EQ(MaskOldCaseInfo("A1@#,2023"), "A1@#,2023");
    EXPECT_EQ(MaskOldCaseInfo(""), "");

    SessionParams p;
    p.FUrl = "https://op:pw@cases.example/";
    p.FData = "secret-data";
    p.FVerify = "secret-verify";
    p.FReWrite = "Cookie: SID=abc123\r\nX-Token: t0k";
    p.FOldCaseInfo = "A1@#,2023@#,VOD@#,Y@#,OLDDATA@#,OLDVER@#,LN01[1]";
    p.FUserName = "王小明";
    const std::vector<std::string> lines = ParameterLogLines(p);
    ASSERT_EQ(lines.size(), 2u);
    for (const char* secret :
         {"pw@", "secret-data", "secret-verify", "SID=abc123", "t0k", "OLDDATA", "OLDVER"})
        EXPECT_EQ(lines[0].find(secret), std::string::npos) << secret << " in " << lines[0];
    EXPECT_NE(lines[0].find("FReWrite=*****"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("FUserName=王小明"), std::string::npos) << lines[0];
    // rfind from position 0 finds a match only at the very start, so this tests the line's
    // beginning.
    EXPECT_EQ(lines[0].rfind("FUrl=https://*****@cases.example/", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("FImgDPI="), std::string::npos);
}

}  // namespace
}  // namespace qs
