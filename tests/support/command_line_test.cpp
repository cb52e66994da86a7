/*
 * Declares options on a CommandLine, parses fixed argument lists, and compares the leftover
 * arguments, the values that handlers stored and the exact error texts. Table rows and multi-step
 * tests mostly go through parseWith, which turns a UsageError into a field of Outcome, so success
 * and refusal can be checked the same way. Flags and handlers write into local variables by
 * reference, so those variables must stay alive as long as the parser that uses them. Several
 * tests parse more than once with the same CommandLine, and there the order of the calls matters.
 */
#include "support/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "support/version.h"

namespace qs {
namespace {

using Args = std::vector<std::string>;
using Form = CommandLine::OptionForm;

// What one parse gave: the options seen, the other arguments, or the reason
// of the refusal.
struct Outcome {
    std::map<std::string, std::string> options;
    Args rest;
    std::string error;
    bool help = false;
};

// `seen` must be the same map the handlers of `line` write to, because it is the only route by
// which their values reach the Outcome.
Outcome parseWith(CommandLine& line, std::map<std::string, std::string>& seen, const Args& args) {
    Outcome o;
    try {
        // When parse throws, `rest` stays empty and `help` stays false, so those defaults say
        // nothing about what came before the refusal.
        o.rest = line.parse(args);
        o.help = line.helpAsked();
    } catch (const UsageError& e) {
        o.error = e.what();
    }
    // Copied after the try block, so values stored before a refusal are included too.
    o.options = seen;
    return o;
}

// A row with an empty `error` expects success and must contain "--fast", because the loop then
// also checks that the flag was set.
TEST(CommandLine, OptionFormsDecideWhatIsAnOption) {
    struct Case {
        Form form;
        Args args;
        Args rest;
        std::string error;
    };
    // In the first row only "--fast" is taken out, and "a", "-", "" and "b" keep their order. "--"
    // alone is refused as an unknown option; it does not mark the end of the options. With
    // Form::Every even the plain word "a" is an unknown option.
    const Case cases[] = {
        // "-" alone and an empty argument are arguments; "-x" is an option.
        {Form::Dashed, {"a", "-", "", "--fast", "b"}, {"a", "-", "", "b"}, ""},
        {Form::Dashed, {"a", "-x"}, {}, "unknown option \"-x\""},
        {Form::DoubleDashed, {"-x", "--fast"}, {"-x"}, ""},
        {Form::DoubleDashed, {"--"}, {}, "unknown option \"--\""},
        {Form::Every, {"--fast", "a"}, {}, "unknown option \"a\""},
        // Only the declared names: everything else passes, dashes or not.
        {Form::Declared, {"--x", "-y", "--fast", "z"}, {"--x", "-y", "z"}, ""},
    };
    for (const Case& c : cases) {
        bool fast = false;
        CommandLine line(c.form);
        line.flag({"--fast"}, fast);
        std::map<std::string, std::string> seen;
        const Outcome o = parseWith(line, seen, c.args);
        EXPECT_EQ(o.error, c.error) << testing::PrintToString(c.args);
        // A refused row skips the flag check: in the Every row "--fast" comes before the refused
        // "a", so the flag may already be set.
        if (c.error.empty()) {
            EXPECT_EQ(o.rest, c.rest) << testing::PrintToString(c.args);
            EXPECT_TRUE(fast) << testing::PrintToString(c.args);
        }
    }
}

TEST(CommandLine, ValuesAndTheirErrors) {
    struct Case {
        Args args;
        std::map<std::string, std::string> options;
        std::string error;
    };
    // The value starts after the first "=", so "--key=v=w" stores "v=w". An empty value is still a
    // value: "--key=" stores "", while "--key" at the end of the list is an error.
    const Case cases[] = {
        // The next argument is the value, whatever it looks like.
        {{"--key", "--fast"}, {{"--key", "--fast"}}, ""},
        {{"--key=v=w", "--name", ""}, {{"--key", "v=w"}, {"--name", ""}}, ""},
        {{"--key="}, {{"--key", ""}}, ""},
        {{"--key"}, {}, "--key needs a value"},
        {{"--name"}, {}, "missing value after --name"},
        // A flag or an unknown name written with "=" is unknown as a whole.
        {{"--fast=1"}, {}, "unknown option \"--fast=1\""},
        {{"--other=1"}, {}, "unknown option \"--other=1\""},
        // Errors come in argument order; a handler may refuse a value.
        {{"--name", "bad", "--bogus"}, {}, "--name: bad"},
        {{"--bogus", "--key"}, {}, "unknown option \"--bogus\""},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> seen;
        bool fast = false;
        CommandLine line;
        // "--key" brings its own text for a missing value. "--name" gives none, so its error is
        // the default "missing value after --name".
        line.value(
                {"--key", "-k"}, [&](const std::string& v) { seen["--key"] = v; }, "--key needs a value")
            .value({"--name"},
                   [&](const std::string& v) {
                       // The exception leaves parse with its text unchanged. It also ends the
                       // parse, so in the row with "--bogus" after "bad" the unknown option is not
                       // reported.
                       if (v == "bad") throw UsageError("--name: bad");
                       seen["--name"] = v;
                   })
            .flag({"--fast"}, fast)
            .acceptEqualsForm();
        const Outcome o = parseWith(line, seen, c.args);
        EXPECT_EQ(o.error, c.error) << testing::PrintToString(c.args);
        if (c.error.empty()) {
            EXPECT_EQ(o.options, c.options) << testing::PrintToString(c.args);
        }
    }
}

TEST(CommandLine, HelpStopsAndOptionsFirstKeepsTheRest) {
    // Stays empty in this test, since "--props" writes straight into `props`; it is here because
    // parseWith takes a map.
    std::map<std::string, std::string> seen;
    std::string props;
    CommandLine line(Form::DoubleDashed);
    line.value({"--props"}, props)
        .help({"--help", "--commands"})
        .optionsFirst()
        .unknownText("unknown option {}");

    // "--props p" is consumed, then "tree" ends the options. The second "--props q" is therefore
    // left in `rest`, and `props` keeps "p".
    Outcome o = parseWith(line, seen, {"--props", "p", "tree", "--props", "q", "select", "/"});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(props, "p");
    EXPECT_EQ(o.rest, (Args{"tree", "--props", "q", "select", "/"}));

    // Parsing stops at the help option, so the unknown "--bogus" behind it is not an error.
    o = parseWith(line, seen, {"--commands", "--bogus"});
    EXPECT_TRUE(o.help);
    EXPECT_EQ(o.error, "");
    // In the reverse order the unknown option is met first and wins. The "{}" of unknownText is
    // replaced by the bare argument, without the quotes of the default text.
    o = parseWith(line, seen, {"--bogus", "--help"});
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.error, "unknown option --bogus");
}

TEST(CommandLine, VersionStopsAndParseProgramPrintsIt) {
    std::map<std::string, std::string> seen;
    std::string props;
    CommandLine line(Form::Every);
    line.value({"--props"}, props).help({"--help"}).version({"--version", "-V"}, VersionText("prog"));

    Outcome o = parseWith(line, seen, {"-V", "--bogus"});
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(line.versionAsked());
    EXPECT_FALSE(o.help);
    // Same parser as above: a new parse must clear the version request left by "-V".
    o = parseWith(line, seen, {"--props", "p"});
    EXPECT_FALSE(line.versionAsked());

    // The capture covers only the next parseProgram call, and GetCapturedStdout ends it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(line.parseProgram({"--props", "p", "--version"}, "prog", "usage: prog\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("prog ") + ProgramVersion() + "\n");
    // The bad option comes before "--version", so the usage status is returned instead of 0.
    EXPECT_EQ(line.parseProgram({"--bogus", "--version"}, "prog", "usage: prog\n"), kUsageExitStatus);

    // The version is also the packages' version: it must be one dpkg accepts
    // and orders (digits first, no "-" or ":" of its own).
    EXPECT_TRUE(std::regex_match(ProgramVersion(),
                                 std::regex(R"([0-9]+\.[0-9]+\.[0-9]+(\+git[0-9]+\.g[0-9a-f]+(\.dirty)?)?)")))
        << ProgramVersion();
}

TEST(CommandLine, HandlersForArgumentsAndUnknownOptions) {
    std::string folder;
    Args ignored;
    CommandLine line(Form::Every);
    line.arguments([&](const std::string& a) { folder = a; })
        .unknown([&](const std::string& a) {
            // The argument is kept whole, with its "=7". A throw from this handler leaves parse as
            // the caller's UsageError.
            if (!a.starts_with("--parent-window=")) throw UsageError("unknown argument " + a);
            ignored.push_back(a);
        })
        .missingText("{} needs a value\nusage: x");
    // An argument the unknown handler accepts does not come back in the result; it is found only
    // in `ignored`.
    EXPECT_TRUE(line.parse({"--parent-window=7"}).empty());
    EXPECT_EQ(ignored, Args{"--parent-window=7"});
    EXPECT_THROW(line.parse({"dir"}), UsageError);  // every argument is an option here

    // With the default form a plain word is no option, so "store" goes to the arguments handler
    // and is likewise absent from the result.
    CommandLine dashed;
    dashed.arguments([&](const std::string& a) { folder = a; });
    EXPECT_TRUE(dashed.parse({"store"}).empty());
    EXPECT_EQ(folder, "store");
}

}  // namespace
}  // namespace qs
