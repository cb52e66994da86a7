// The scan settings dialog "空白頁設定" (TPatchDlg) on its model: the
// widgets show TPatchDlgModel and hand the operator's changes back to it.
// Fixed size, stays on top, centred on the screen; its texts come from the
// language file (form name "PatchDlg").
#pragma once

#include <QDialog>

#include "scan/scan_settings_file.h"
#include "settings/apply_texts.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace qs::ui {

inline constexpr const char* kPatchDlgFormName = "PatchDlg";
const FormDescription& PatchDlgFormDescription();

class TPatchDlg : public QDialog {
    Q_OBJECT
  public:
    TPatchDlg(TPatchDlgModel& model, const ScanDefaults& defaults, QWidget* parent = nullptr);

    // Applies the form's texts (title, captions, radio items).
    void applyTexts(const FormTexts& texts);
    // Shows the model in the widgets / takes the widgets back into it.
    void showModel();
    void takeWidgets();

  private:
    TPatchDlgModel& model_;
    const ScanDefaults& defaults_;
    QGroupBox *blankGB_, *scannerGB_, *imgSetGB_;
    QCheckBox *blankuseCB_, *borderCB_, *deskewCB_, *reverseCB_, *duplexCB_, *imgSetUseCB_;
    QLabel *sizeLB_, *dpiLB_, *brightLB_, *contrastLB_;
    QSpinBox *spinEdit5_, *spinEdit1_, *spinEdit2_;
    QComboBox* comboBox1_;
    QGroupBox *scanRotateRG_, *scanShowRG_;
    QButtonGroup *rotateGroup_, *showGroup_;
    QPushButton *okBt_, *cancelBt_, *defaultBt_;
};

}  // namespace qs::ui
