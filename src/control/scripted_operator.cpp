/*
 * Replies to the operator dialogs from prepared answers and records what was asked and given. A
 * reply comes from a one-shot value if the dialog has one waiting, then from the yes-to-all
 * setting, then from a queue shared by the dialogs. The queue is consumed from the front, so a
 * script must list its answers in the order the dialogs open. An empty queue counts as a cancel.
 * Settings answers are parsed into FIELD=VALUE words and written straight into the dialog's model.
 */
#include "control/scripted_operator.h"

#include <charconv>
#include <ostream>
#include <sstream>

#include "scan/scan_settings_file.h"
#include "support/error.h"
#include "support/file_utils.h"

namespace qs {

ScriptedOperator::ScriptedOperator(std::vector<std::string> answers)
    : answers_(answers.begin(), answers.end()) {}

std::vector<std::string> ScriptedOperator::ReadAnswersFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw Error("cannot read the answers file " + file.string());
    const std::string text = LoadText(file, "UTF-8");
    std::vector<std::string> lines;
    std::string line;
    // The index runs one step past the last character so that a final line without a line break is
    // stored too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // An empty line between others is kept as an empty answer, but nothing is added after
            // the last line break: "yes\n\nno\n" gives "yes", "" and "no".
            if (i < text.size() || !line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    return lines;
}

void ScriptedOperator::record(const std::string& line) {
    transcript_.push_back(line);
    // The stream is not owned and must outlive its use here. Flushing puts each line out as it
    // happens.
    if (echo_) *echo_ << line << '\n' << std::flush;
}

bool ScriptedOperator::next(std::string& answer) {
    // On false the caller's string is left untouched.
    if (answers_.empty()) return false;
    answer = std::move(answers_.front());
    answers_.pop_front();
    return true;
}

void ScriptedOperator::scanSummary(const std::string& text) {
    scanSummaries_.push_back(text);
    // Summaries go to their own list and the echo, bypassing record, so they stay out of the
    // transcript.
    if (echo_) *echo_ << "scan: " << text << '\n' << std::flush;
}

void ScriptedOperator::message(const std::string& text) {
    messages_.push_back(text);
    record("message: " + text);
}

ConfirmAnswer ScriptedOperator::confirm(const std::string& text) {
    std::string answer;
    ConfirmAnswer result = ConfirmAnswer::Cancel;
    std::string given = "cancel (no answer)";
    if (yesToAll_) {
        result = ConfirmAnswer::Yes;
        given = "yes";
    } else if (next(answer)) {
        // Only the exact text "yes" agrees. Other text is used up all the same and counts as
        // Cancel.
        result = answer == "yes" ? ConfirmAnswer::Yes : ConfirmAnswer::Cancel;
        given = result == ConfirmAnswer::Yes ? "yes" : "cancel";
    }
    record("confirm: " + text + " -> " + given);
    return result;
}

bool ScriptedOperator::input(const std::string& caption, const std::string&, std::string& value) {
    std::string answer;
    // A prepared value wins even over yes-to-all and is cleared once used, so the following input
    // box goes back to the usual sources.
    if (nextInput_) {
        value = std::move(*nextInput_);
        nextInput_.reset();
        record("input: " + caption + " -> " + value);
        return true;
    }
    // The proposed value is left in place and no queued answer is used up.
    if (yesToAll_) {
        record("input: " + caption + " -> " + value);
        return true;
    }
    if (!next(answer)) {
        record("input: " + caption + " -> cancel (no answer)");
        return false;
    }
    value = answer;
    record("input: " + caption + " -> " + value);
    return true;
}

std::vector<std::string> ScriptedOperator::openFiles(const std::string& title, const std::string&) {
    std::string answer;
    // A flag marks the prepared list because an empty list is a valid reply too: it returns no
    // files and records no line.
    if (hasNextOpen_) {
        hasNextOpen_ = false;
        std::vector<std::string> files = std::move(nextOpen_);
        for (const std::string& f : files) record("open: " + title + " -> " + f);
        return files;
    }
    // Yes-to-all cancels here, as there is no proposed file to accept, and the short circuit
    // leaves the queue alone. An empty answer is consumed and also cancels.
    if (yesToAll_ || !next(answer) || answer.empty()) {
        record("open: " + title + " -> cancel");
        return {};
    }
    record("open: " + title + " -> " + answer);
    return {answer};
}

void ScriptedOperator::showWait(const std::string& text) {
    // A plain flag, not a count: one hideWait ends the panel however often it was shown.
    waitShown_ = true;
    waitTexts_.push_back(text);
}

void ScriptedOperator::showProgress(const std::string& label) {
    waitShown_ = true;
    waitTexts_.push_back(label);
}

void ScriptedOperator::setWaitProgress(int, int) {}

void ScriptedOperator::hideWait() {
    waitShown_ = false;
}

bool ScriptedOperator::openDocument(const std::string& file) {
    opened_.push_back(file);
    record("open document: " + file);
    // Reports success so that the caller carries on as if the document had opened.
    return true;
}

}  // namespace qs

namespace qs {

bool ScriptedOperator::editScanMemo(const std::vector<std::pair<std::string, std::vector<std::string>>>&,
                                    std::string& memo) {
    std::string answer;
    if (yesToAll_ || !next(answer) || answer == "no") {
        record("memo: -> cancel");
        return false;
    }
    // Recorded before the conversion below, which keeps the entry on a single transcript line.
    record("memo: -> " + answer);
    memo.clear();
    for (std::size_t i = 0; i < answer.size(); ++i) {
        // A backslash followed by n becomes one line break, so the four characters a, \, n, b give
        // three. A backslash before another character, or at the end, stays as it is.
        if (answer[i] == '\\' && i + 1 < answer.size() && answer[i + 1] == 'n') {
            memo += '\n';
            ++i;
        } else {
            memo += answer[i];
        }
    }
    return true;
}

std::optional<std::string> ScriptedOperator::chooseScanner(const std::string& title,
                                                           const std::vector<ScanSource>&,
                                                           const std::string&) {
    std::string answer;
    // A prepared ID is returned as given, without the test for "no" that queued answers get.
    if (nextScanner_) {
        answer = std::move(*nextScanner_);
        nextScanner_.reset();
    } else if (yesToAll_ || !next(answer) || answer == "no") {
        record("scanner: " + title + " -> cancel");
        return std::nullopt;
    }
    record("scanner: " + title + " -> " + answer);
    return answer;
}

bool ScriptedOperator::editScanSettings(TPatchDlgModel& model, const ScanParamDefaults& defaults,
                                        const LanguageTexts&) {
    std::string answer;
    if (nextScanSettings_) {
        answer = std::move(*nextScanSettings_);
        nextScanSettings_.reset();
    } else if (yesToAll_ || !next(answer) || answer == "no") {
        record("settings: -> cancel");
        return false;
    }
    // "yes" or an empty answer accepts the dialog as it was filled, leaving the model unchanged.
    if (answer == "yes" || answer.empty()) {
        record("settings: -> ok");
        return true;
    }
    std::string error;
    // The model may be partly changed by now. Returning false makes OptionBtnClick leave without
    // taking it back.
    if (!ApplyScanSettingsAnswer(answer, model, defaults, error)) {
        record("settings: -> cancel (" + error + ")");
        return false;
    }
    record("settings: -> " + answer);
    return true;
}

// Words are applied from left to right, so a later one overrides an earlier one; "defaults"
// belongs before the fields meant to differ from it.
bool ApplyScanSettingsAnswer(const std::string& answer, TPatchDlgModel& model,
                             const ScanParamDefaults& defaults, std::string& error) {
    struct IntField {
        const char* name;
        int TPatchDlgModel::*field;
        int min, max;
    };
    struct BoolField {
        const char* name;
        bool TPatchDlgModel::*field;
    };
    // Each row ties a name to a model member and its inclusive range, so a further whole-number
    // field needs just one more row.
    static const IntField ints[] = {
        {"SpinEdit5", &TPatchDlgModel::SpinEdit5, 0, 1 << 30},
        {"SpinEdit1", &TPatchDlgModel::SpinEdit1, TPatchDlgModel::kSpinMin, TPatchDlgModel::kSpinMax},
        {"SpinEdit2", &TPatchDlgModel::SpinEdit2, TPatchDlgModel::kSpinMin, TPatchDlgModel::kSpinMax},
        {"ScanRotateRG", &TPatchDlgModel::ScanRotateRG, 0, 3},
        {"ScanShowRG", &TPatchDlgModel::ScanShowRG, 0, 2},
    };
    static const BoolField bools[] = {
        {"BlankuseCB", &TPatchDlgModel::BlankuseCB}, {"DuplexCB", &TPatchDlgModel::DuplexCB},
        {"ReverseCB", &TPatchDlgModel::ReverseCB},   {"BorderCB", &TPatchDlgModel::BorderCB},
        {"DeskewCB", &TPatchDlgModel::DeskewCB},     {"ImgSetUseCB", &TPatchDlgModel::ImgSetUseCB},
    };
    // Splitting on white space means that a value cannot contain blanks.
    std::istringstream words(answer);
    std::string word;
    while (words >> word) {
        if (word == "defaults") {
            model.DefaultBtClick(defaults);
            continue;
        }
        const std::size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        // Without "=" the name is the whole word and the value is empty, which no field accepts,
        // so a bare "DuplexCB" is an error.
        const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
        int number = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        // The whole value must be used up: "12x" stops at the x and is rejected, as are an empty
        // value and one too large for an int.
        const bool isNumber = !value.empty() && ec == std::errc() && end == value.data() + value.size();
        bool known = false;
        for (const BoolField& f : bools) {
            if (name != f.name) continue;
            // Leaving the loop with known still false reports a bad value just like an unknown
            // name: "DuplexCB=2" ends up in error as a whole.
            if (!isNumber || (number != 0 && number != 1)) break;
            model.*(f.field) = number == 1;
            // The click handler runs after the box is set, so it sees the new state, as in the
            // dialog.
            if (f.field == &TPatchDlgModel::BlankuseCB) model.BlankuseCBClick();
            known = true;
        }
        for (const IntField& f : ints) {
            if (name != f.name) continue;
            if (!isNumber || number < f.min || number > f.max) break;
            model.*(f.field) = number;
            known = true;
        }
        if (name == "ComboBox1Text" && eq != std::string::npos) {
            // Taken as free text without a range check; even an empty value after "=" is accepted.
            model.ComboBox1Text = value;
            known = true;
        }
        if (!known) {
            error = word;
            return false;
        }
    }
    return true;
}

}  // namespace qs
