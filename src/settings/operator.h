// How a command talks to the person at the workstation. The window
// implements it with dialogs; tests and the headless runner use a scripted
// operator that answers from a list and records what it was shown.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qs {

struct ScanSource;
struct ScanParamDefaults;
class TPatchDlgModel;
class LanguageTexts;

enum class ConfirmAnswer { Yes, Cancel };

class Operator {
  public:
    virtual ~Operator() = default;

    // A message box with one OK button.
    virtual void message(const std::string& text) = 0;
    // A question with Yes and Cancel.
    virtual ConfirmAnswer confirm(const std::string& text) = 0;
    // An input box; false when the operator cancelled.
    virtual bool input(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // A file-open dialog; empty when cancelled.
    virtual std::vector<std::string> openFiles(const std::string& title, const std::string& filter) = 0;

    // The wait panel shown while a long command runs: the text panel (the
    // window animates its dots, see control/wait_panel.h) ...
    virtual void showWait(const std::string& text) = 0;
    // ... or the progress panel: a label and a gauge filled through
    // setWaitProgress. Operators without a gauge show the label as text.
    virtual void showProgress(const std::string& label) { showWait(label); }
    virtual void setWaitProgress(int done, int total) = 0;
    virtual void hideWait() = 0;

    // Lets pending window messages run (called from long transfers and scans).
    virtual void pump() = 0;
    // Asked while a transfer waits on the service: true when the operator
    // has pressed the wait panel's cancel button since the panel was shown.
    // The transfer then ends with "作業已取消". Operators without the button
    // never cancel.
    virtual bool cancelRequested() { return false; }

    // A scan's running count (pages received, the case being filled), after
    // every delivered side, and its summary when the acquisition ends. The
    // window shows both in its status bar; operators without one ignore the
    // count.
    virtual void scanProgress(const std::string& text) { (void)text; }
    virtual void scanSummary(const std::string& text) { (void)text; }

    // The scan memo box of a case: the work type's memo phrases by group
    // (type name, phrases) to pick from, and the memo (lines joined by "\n"),
    // edited in place. False when the operator cancelled; operators without
    // such a box cancel.
    virtual bool editScanMemo(
        const std::vector<std::pair<std::string, std::vector<std::string>>>& phraseGroups,
        std::string& memo) {
        (void)phraseGroups;
        (void)memo;
        return false;
    }

    // Opens a file with the program the desktop associates with it; false
    // when it could not be handed over.
    virtual bool openDocument(const std::string& file) {
        (void)file;
        return false;
    }

    // The scanner chooser titled `title`: the sources found and the id of
    // the current one; the chosen source's id, nothing when the operator
    // cancelled. Operators without a chooser cancel.
    virtual std::optional<std::string> chooseScanner(const std::string& title,
                                                     const std::vector<ScanSource>& sources,
                                                     const std::string& current) {
        (void)title;
        (void)sources;
        (void)current;
        return std::nullopt;
    }

    // The scan settings dialog "空白頁設定" over its model, filled from the
    // current settings; `defaults` are the server's for its "預設值" button
    // and `texts` the language file's texts for its captions. True on OK
    // (the model then holds the operator's choices). Operators without the
    // dialog cancel.
    virtual bool editScanSettings(TPatchDlgModel& model, const ScanParamDefaults& defaults,
                                  const LanguageTexts& texts) {
        (void)model;
        (void)defaults;
        (void)texts;
        return false;
    }
};

}  // namespace qs
