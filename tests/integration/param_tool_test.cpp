// qorvascan-tool param: the command line face of the parameter cipher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/support/process.h"
#include "support/param_cipher.h"

namespace {

// Runs the built command line tool as a child process and checks its exit status and output, with
// the linked cipher functions as the reference in both directions. Both tests go through param(),
// which puts the program path and the subcommand in front of the arguments.
const std::string kTool = std::string(QS_BIN_DIR) + "/qorvascan-tool";

struct ToolRun {
    int status;
    std::string output;
};

ToolRun param(std::vector<std::string> args) {
    args.insert(args.begin(), {kTool, "param"});
    ToolRun run{};
    run.status = qs::testing::RunProgram(args, run.output);
    return run;
}

TEST(ParamTool, EncodesAndDecodesLikeTheLibrary) {
    const std::string text = "資料載入中 ftps://u:p@127.0.0.1:990/a b";
    const ToolRun encoded = param({"encode", text});
    ASSERT_EQ(encoded.status, 0) << encoded.output;
    ASSERT_THAT(encoded.output, testing::MatchesRegex("[0-9A-F]+\n"));
    // Drops the newline the tool ends its output with. The pattern above has already proved that
    // it is there, so size() - 1 cannot wrap around.
    const std::string hex = encoded.output.substr(0, encoded.output.size() - 1);
    EXPECT_EQ(qs::DecodeParam(hex), text);

    const ToolRun decoded = param({"decode", hex});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.output, text + "\n");

    const std::string withKey = qs::EncodeParam(text, "s3cret");
    EXPECT_EQ(param({"decode", withKey, "--key", "s3cret"}).output, text + "\n");
    // The key may be given as two arguments or joined by "=", and after the mode and value or
    // before them.
    EXPECT_EQ(param({"--key=s3cret", "decode", withKey}).output, text + "\n");
}

TEST(ParamTool, ExitStatusTellsBadInputFromBadUsage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 1 means the value cannot be decoded, status 2 that the command line cannot be run.
    // "003AE455F" has nine digits: enough for the minimum of four, so it is the odd count that
    // fails it.
    const Case cases[] = {
        {{"decode", "00ZZ"}, 1, "not a hexadecimal number"},
        {{"decode", "0A1"}, 1, "at least four hexadecimal digits"},
        {{"decode", "003AE455F"}, 1, "even number"},
        {{}, 2, "expected a mode"},
        {{"encode"}, 2, "expected a mode"},
        {{"encode", "a", "b"}, 2, "expected a mode"},
        {{"shuffle", "a"}, 2, "unknown mode \"shuffle\""},
        {{"encode", "a", "--key"}, 2, "--key needs a value"},
        {{"encode", "a", "--key="}, 2, "must not be empty"},
    };
    for (const Case& c : cases) {
        const ToolRun run = param(c.args);
        EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
        EXPECT_THAT(run.output, testing::HasSubstr(c.message)) << testing::PrintToString(c.args);
    }
}

}  // namespace
