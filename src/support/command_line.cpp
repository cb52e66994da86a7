/*
 * Parses a program's arguments against a list of declared options. The chained setters fill that
 * list and the settings; parse() then walks the arguments once, asks looksLikeOption() whether
 * each one is an option, and finds its declaration with find(). Handlers run during the walk, so
 * those of earlier arguments have already taken effect when a later one turns out to be wrong.
 * parseProgram() wraps parse() for a main() and turns its outcome into output and an exit status.
 */
#include "support/command_line.h"

#include <cstddef>
#include <iostream>

namespace qs {

int ReportUsageError(std::string_view program, std::string_view problem, std::string_view usage) {
    std::cerr << program << ": " << problem << "\n" << usage;
    return kUsageExitStatus;
}

namespace {

std::vector<std::string> nameList(std::initializer_list<std::string_view> names) {
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

// The handler keeps a reference to `on`, so the variable must outlive every later parse(). It is
// only ever set to true; the caller gives it its starting value.
CommandLine& CommandLine::flag(std::initializer_list<std::string_view> names, bool& on) {
    return flag(names, [&on] { on = true; });
}

CommandLine& CommandLine::flag(std::initializer_list<std::string_view> names, std::function<void()> handle) {
    Option o;
    o.names = nameList(names);
    o.onFlag = std::move(handle);
    options_.push_back(std::move(o));
    return *this;
}

// As with flag(), `target` is held by reference and must still exist when parse() runs. When the
// option is repeated, the last value stays.
CommandLine& CommandLine::value(std::initializer_list<std::string_view> names, std::string& target,
                                std::string missing) {
    return value(
        names, [&target](const std::string& v) { target = v; }, std::move(missing));
}

CommandLine& CommandLine::value(std::initializer_list<std::string_view> names, Handler handle,
                                std::string missing) {
    Option o;
    o.names = nameList(names);
    o.takesValue = true;
    o.onValue = std::move(handle);
    o.missing = std::move(missing);
    options_.push_back(std::move(o));
    return *this;
}

CommandLine& CommandLine::help(std::initializer_list<std::string_view> names) {
    Option o;
    o.names = nameList(names);
    o.asksHelp = true;
    options_.push_back(std::move(o));
    return *this;
}

CommandLine& CommandLine::version(std::initializer_list<std::string_view> names, std::string text) {
    Option o;
    o.names = nameList(names);
    o.asksVersion = true;
    options_.push_back(std::move(o));
    // There is one version text per parser: a second call adds its names but replaces the text for
    // all of them.
    versionText_ = std::move(text);
    return *this;
}

CommandLine& CommandLine::arguments(Handler handle) {
    onArgument_ = std::move(handle);
    return *this;
}

CommandLine& CommandLine::unknown(Handler handle) {
    onUnknown_ = std::move(handle);
    return *this;
}

CommandLine& CommandLine::unknownText(std::string text) {
    unknownText_ = std::move(text);
    return *this;
}

CommandLine& CommandLine::missingText(std::string text) {
    missingText_ = std::move(text);
    return *this;
}

CommandLine& CommandLine::acceptEqualsForm() {
    equalsForm_ = true;
    return *this;
}

CommandLine& CommandLine::optionsFirst() {
    optionsFirst_ = true;
    return *this;
}

// Compares whole names, and the first declaration wins when a name is declared twice. The pointer
// leads into options_, so it holds only until another option is added.
const CommandLine::Option* CommandLine::find(std::string_view name) const {
    for (const Option& o : options_)
        for (const std::string& n : o.names)
            if (n == name) return &o;
    return nullptr;
}

bool CommandLine::looksLikeOption(const std::string& arg) const {
    switch (form_) {
        case OptionForm::Dashed:
            // A negative number such as "-5" counts as an option here, unless it is taken as the
            // value of the option before it.
            return arg.size() > 1 && arg[0] == '-';
        case OptionForm::DoubleDashed:
            return arg.starts_with("--");
        case OptionForm::Every:
            return true;
        case OptionForm::Declared:
            break;
    }
    // For Declared, "--type=A" counts as an option only when the equals form is on and "--type"
    // takes a value; otherwise it is an ordinary argument.
    if (find(arg)) return true;
    const std::size_t eq = arg.find('=');
    if (!equalsForm_ || eq == std::string::npos) return false;
    const Option* o = find(std::string_view(arg).substr(0, eq));
    return o && o->takesValue;
}

std::string CommandLine::withArgument(const std::string& text, const std::string& arg) {
    const std::size_t at = text.find("{}");
    // Only the first "{}" is replaced, and the inserted argument is not searched again, so braces
    // typed by the user stay as they are.
    return at == std::string::npos ? text : text.substr(0, at) + arg + text.substr(at + 2);
}

std::vector<std::string> CommandLine::parse(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    // Reset so that a second parse() does not report the help or version request of an earlier
    // one.
    helpAsked_ = false;
    versionAsked_ = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!looksLikeOption(arg)) {
            if (optionsFirst_)
                return std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            if (onArgument_)
                onArgument_(arg);
            else
                rest.push_back(arg);
            continue;
        }
        std::string name = arg;
        const std::string* inlineValue = nullptr;
        // Declared outside the block below because inlineValue may point to it until the handler
        // is called.
        std::string afterEquals;
        // The whole argument is looked up first, so a declared name that itself contains "=" wins
        // over splitting.
        const Option* option = find(name);
        if (!option && equalsForm_) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                const Option* o = find(std::string_view(arg).substr(0, eq));
                if (o && o->takesValue) {
                    option = o;
                    name = arg.substr(0, eq);
                    // Split at the first "=" only: "--type=A=B" gives "A=B", and "--type=" gives
                    // an empty value, which does not count as missing.
                    afterEquals = arg.substr(eq + 1);
                    inlineValue = &afterEquals;
                }
            }
        }
        if (!option) {
            if (onUnknown_)
                onUnknown_(arg);
            else
                throw UsageError(withArgument(unknownText_, arg));
            // Only the option itself is passed over; an argument meant as its value is judged on
            // its own in the next round.
            continue;
        }
        if (option->asksHelp) {
            helpAsked_ = true;
            return rest;
        }
        if (option->asksVersion) {
            versionAsked_ = true;
            return rest;
        }
        if (!option->takesValue) {
            option->onFlag();
            continue;
        }
        if (!inlineValue) {
            // An option's own text is used as it stands; only the general one has its "{}" filled
            // in.
            if (i + 1 >= args.size())
                throw UsageError(option->missing.empty() ? withArgument(missingText_, name)
                                                         : option->missing);
            // Moves past the value, so the loop does not look at it again as an argument.
            inlineValue = &args[++i];
        }
        option->onValue(*inlineValue);
    }
    return rest;
}

std::optional<int> CommandLine::parseProgram(const std::vector<std::string>& args, std::string_view program,
                                             std::string_view usage) {
    try {
        // The returned arguments are not handed on, so a program that takes any receives them
        // through arguments(). Exceptions other than UsageError pass through to the caller.
        parse(args);
    } catch (const UsageError& e) {
        return ReportUsageError(program, e.what());
    }
    // At most one of the two requests is set, since parse() stops at the first of them.
    if (versionAsked_) {
        std::cout << versionText_;
        return 0;
    }
    if (!helpAsked_) return std::nullopt;
    std::cout << usage;
    return 0;
}

}  // namespace qs
