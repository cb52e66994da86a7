// The scan memo box: the work type's memo phrases in a tree (type name,
// then phrases; a double click adds the phrase as a line) beside the memo
// text of the case, with OK and Cancel. The logic lives in ScanMemoModel.
#pragma once

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

#include "check/scan_memo.h"

class QPlainTextEdit;
class QTreeWidget;

namespace qs::ui {

class ScanMemoDialog : public QDialog {
    Q_OBJECT
  public:
    ScanMemoDialog(const std::vector<std::pair<std::string, std::vector<std::string>>>& phraseGroups,
                   const std::string& memo, QWidget* parent = nullptr);

    // The memo as edited (lines joined by "\n").
    std::string Memo() const;

  private:
    void addSelectedPhrase();

    ScanMemoModel model_;
    QTreeWidget* phrases_;
    QPlainTextEdit* text_;
};

}  // namespace qs::ui
