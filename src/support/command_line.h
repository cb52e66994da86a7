// The command line of the programs and their commands: one parser for the
// options, the values they take and the other arguments, and one way to
// report a wrong call (the reason, then the usage text, exit status 2).
//
//   CommandLine line;
//   line.flag({"--fast"}, fast)
//       .value({"--type"}, [&](const std::string& v) { ... }, "--type needs NONE, ANCHOR or FRAME");
//   const std::vector<std::string> files = line.parse(args);   // throws UsageError
//
// Arguments are taken in order. An option's value is the next argument,
// whatever it looks like; with acceptEqualsForm() also "--name=VALUE". A
// handler may refuse a value by throwing UsageError with the reason. Which
// arguments count as options is chosen per program (OptionForm); an option
// that is not declared is an error ("unknown option \"X\"" unless told
// otherwise), or goes to the unknown() handler.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// A wrong call: the text says what is wrong.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The exit status of a program or command called the wrong way.
inline constexpr int kUsageExitStatus = 2;

// Prints "PROGRAM: PROBLEM" and a line break, then `usage`, to standard
// error; returns kUsageExitStatus.
int ReportUsageError(std::string_view program, std::string_view problem, std::string_view usage = {});

class CommandLine {
  public:
    enum class OptionForm {
        Dashed,        // more than one character, starting with "-" ("-" alone is an argument)
        DoubleDashed,  // starting with "--"
        Every,         // every argument is an option: there are no other arguments
        Declared,      // only the declared names: everything else is an argument
    };
    using Handler = std::function<void(const std::string&)>;

    explicit CommandLine(OptionForm form = OptionForm::Dashed) : form_(form) {}

    // An option without a value.
    CommandLine& flag(std::initializer_list<std::string_view> names, bool& on);
    CommandLine& flag(std::initializer_list<std::string_view> names, std::function<void()> handle);
    // An option with a value; `missing` is the reason when no value follows
    // (default: the missing-value text).
    CommandLine& value(std::initializer_list<std::string_view> names, std::string& target,
                       std::string missing = {});
    CommandLine& value(std::initializer_list<std::string_view> names, Handler handle,
                       std::string missing = {});
    // Options that ask for the usage text: parsing stops there and
    // helpAsked() turns true.
    CommandLine& help(std::initializer_list<std::string_view> names);
    // Options that ask for the program's version: parsing stops there,
    // versionAsked() turns true and parseProgram() prints `text` (see
    // VersionText() in support/version.h).
    CommandLine& version(std::initializer_list<std::string_view> names, std::string text);

    // Arguments that are not options go to `handle` (default: parse()
    // returns them).
    CommandLine& arguments(Handler handle);
    // Undeclared options go to `handle` (default: UsageError with the
    // unknown-option text).
    CommandLine& unknown(Handler handle);
    // The texts of the errors; "{}" stands for the option as given.
    CommandLine& unknownText(std::string text);  // default "unknown option \"{}\""
    CommandLine& missingText(std::string text);  // default "missing value after {}"
    // "--name=VALUE" gives an option its value too; a flag or undeclared name
    // written so is unknown as a whole.
    CommandLine& acceptEqualsForm();
    // The first argument that is not an option ends the options: parse()
    // returns it and everything after it, untouched.
    CommandLine& optionsFirst();

    // Parses `args`; returns the arguments that are not options (see
    // arguments() and optionsFirst()). Throws UsageError.
    std::vector<std::string> parse(const std::vector<std::string>& args);
    bool helpAsked() const { return helpAsked_; }
    bool versionAsked() const { return versionAsked_; }

    // For a program's main(): parses `args`; a wrong call prints
    // "PROGRAM: REASON" to standard error and gives kUsageExitStatus, a help
    // option prints `usage` (a version option the version text) to standard
    // output and gives 0; nullopt when
    // the program goes on.
    std::optional<int> parseProgram(const std::vector<std::string>& args, std::string_view program,
                                    std::string_view usage);

  private:
    struct Option {
        std::vector<std::string> names;
        bool takesValue = false;
        bool asksHelp = false;
        bool asksVersion = false;
        std::function<void()> onFlag;
        Handler onValue;
        std::string missing;
    };
    const Option* find(std::string_view name) const;
    bool looksLikeOption(const std::string& arg) const;
    static std::string withArgument(const std::string& text, const std::string& arg);

    OptionForm form_;
    std::vector<Option> options_;
    Handler onArgument_;
    Handler onUnknown_;
    std::string unknownText_ = "unknown option \"{}\"";
    std::string missingText_ = "missing value after {}";
    bool equalsForm_ = false;
    bool optionsFirst_ = false;
    bool helpAsked_ = false;
    bool versionAsked_ = false;
    std::string versionText_;
};

}  // namespace qs
