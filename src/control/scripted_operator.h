// An Operator without a person: answers come from a list (or "yes" to
// everything) and everything shown is recorded, and optionally printed.
// Used by the headless runner and by tests.
//
// Transcript lines:
//   message: TEXT
//   confirm: TEXT -> yes|cancel            (an unanswered question is Cancel)
//   input: CAPTION -> TEXT | -> cancel
//   open: TITLE -> FILE | -> cancel
//   memo: -> TEXT | -> cancel
//   open document: FILE
//   scanner: TITLE -> ID | -> cancel
//   settings: -> ok | -> FIELD=VALUE ... | -> cancel
// Wait panel texts are recorded in waitTexts (not in the transcript); scan
// counts in scanProgressTexts and scan summaries in scanSummaries, the
// summaries also echoed as "scan: TEXT".
#pragma once

#include <deque>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "settings/operator.h"

namespace qs {

class ScriptedOperator : public Operator {
  public:
    ScriptedOperator() = default;
    // Answers in order: "yes" and "no" answer questions (no = Cancel); any
    // text answers an input box or a file dialog.
    explicit ScriptedOperator(std::vector<std::string> answers);

    // Every question is answered yes; an input box keeps its proposed value.
    void setYesToAll(bool on) { yesToAll_ = on; }
    void addAnswer(std::string answer) { answers_.push_back(std::move(answer)); }
    // Transcript lines are also written here, one a line, as they happen.
    void setEcho(std::ostream* out) { echo_ = out; }

    // Reads an answers file: one answer a line (UTF-8, CR LF or LF). Throws
    // qs::Error when the file cannot be read.
    static std::vector<std::string> ReadAnswersFile(const std::filesystem::path& file);

    void message(const std::string& text) override;
    ConfirmAnswer confirm(const std::string& text) override;
    bool input(const std::string& caption, const std::string& prompt, std::string& value) override;
    std::vector<std::string> openFiles(const std::string& title, const std::string& filter) override;
    void showWait(const std::string& text) override;
    void showProgress(const std::string& label) override;
    void setWaitProgress(int done, int total) override;
    void hideWait() override;
    void pump() override {}
    void scanProgress(const std::string& text) override { scanProgress_.push_back(text); }
    void scanSummary(const std::string& text) override;
    const std::vector<std::string>& scanProgressTexts() const { return scanProgress_; }
    const std::vector<std::string>& scanSummaries() const { return scanSummaries_; }
    // The next answer is the memo ("\\n" in it stands for a line break);
    // recorded as "memo: -> TEXT" or "memo: -> cancel".
    bool editScanMemo(const std::vector<std::pair<std::string, std::vector<std::string>>>& phraseGroups,
                      std::string& memo) override;

    // Records "open document: FILE" instead of opening it.
    bool openDocument(const std::string& file) override;
    const std::vector<std::string>& openedDocuments() const { return opened_; }
    // The answer of the next input box, taken before the answers list
    // (a runner command's own argument).
    void answerNextInput(std::string value) { nextInput_ = std::move(value); }
    // The files the next file-open dialog gives.
    void answerNextOpen(std::vector<std::string> files) { nextOpen_ = std::move(files), hasNextOpen_ = true; }

    const std::vector<std::string>& transcript() const { return transcript_; }
    // The texts of message boxes only.
    const std::vector<std::string>& messages() const { return messages_; }
    const std::vector<std::string>& waitTexts() const { return waitTexts_; }
    bool waitShown() const { return waitShown_; }
    std::size_t unusedAnswers() const { return answers_.size(); }

    // The scanner chooser: the next answer is the source id ("no" cancels);
    // under setYesToAll the chooser is cancelled.
    std::optional<std::string> chooseScanner(const std::string& title, const std::vector<ScanSource>& sources,
                                             const std::string& current) override;
    // The settings dialog: the next answer is "yes" (OK as filled), "no"
    // (cancel) or space-separated FIELD=VALUE settings of the dialog's
    // controls, then OK (see ApplyScanSettingsAnswer); under setYesToAll the
    // dialog is cancelled.
    bool editScanSettings(TPatchDlgModel& model, const ScanParamDefaults& defaults,
                          const LanguageTexts& texts) override;
    // The next chooser or settings dialog is answered with this, before the
    // answers list and also under setYesToAll (the runner's own arguments).
    void answerNextScanner(std::string id) { nextScanner_ = std::move(id); }
    void answerNextScanSettings(std::string settings) { nextScanSettings_ = std::move(settings); }

    // The next input box is answered with this text, before the answers
    // list and also under setYesToAll (runner commands that take the text
    // as their argument).
    void setNextInput(std::string text) { nextInput_ = std::move(text); }

  private:
    void record(const std::string& line);
    bool next(std::string& answer);

    std::deque<std::string> answers_;
    bool yesToAll_ = false;
    std::ostream* echo_ = nullptr;
    std::vector<std::string> transcript_;
    std::vector<std::string> messages_;
    std::vector<std::string> waitTexts_;
    std::vector<std::string> scanProgress_;
    std::vector<std::string> scanSummaries_;
    bool waitShown_ = false;
    std::optional<std::string> nextInput_;
    std::vector<std::string> opened_;
    std::vector<std::string> nextOpen_;
    bool hasNextOpen_ = false;
    std::optional<std::string> nextScanner_;
    std::optional<std::string> nextScanSettings_;
};

// Sets the settings dialog's controls from "FIELD=VALUE ..." as an operator
// would: check boxes BlankuseCB, DuplexCB, ReverseCB, BorderCB, DeskewCB,
// ImgSetUseCB (0/1), blank size SpinEdit5, brightness SpinEdit1, contrast
// SpinEdit2, DPI ComboBox1Text, radio items ScanRotateRG (0-3) and
// ScanShowRG (0-2); the word "defaults" presses "預設值". False (with the
// offending word in `error`) when a field is unknown or a value out of range;
// the model may then be half set and must not be taken back.
bool ApplyScanSettingsAnswer(const std::string& answer, TPatchDlgModel& model,
                             const ScanParamDefaults& defaults, std::string& error);

}  // namespace qs
