// The print selection window "列印畫面" (TPrintForm) and the window's print
// host: this window, Qt's print dialog (CUPS printers and "Print to File
// (PDF)") and the copy picture.
#pragma once

#include <QDialog>

#include "auxiliary/print_pages.h"
#include "auxiliary/print_selection.h"
#include "settings/apply_texts.h"

class QListWidget;
class QToolButton;

namespace qs::ui {

const FormDescription& PrintFormDescription();

class TPrintForm : public QDialog {
    Q_OBJECT
  public:
    explicit TPrintForm(TPrintFormModel& model, QWidget* parent = nullptr);
    void applyTexts(const FormTexts& texts);

    QListWidget* listBox1() const { return listBox1_; }
    QListWidget* checkListBox1() const { return checkListBox1_; }

  private:
    void showModel();

    TPrintFormModel& model_;
    QListWidget* listBox1_ = nullptr;
    QListWidget* checkListBox1_ = nullptr;
    bool filling_ = false;
};

// The window's printing: the selection window over `parent` (texts from
// `texts` when set), QPrintDialog, the copy picture.
PrintHost MakeWindowPrintHost(QWidget* parent, const LanguageTexts* texts);

}  // namespace qs::ui
