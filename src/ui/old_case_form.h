// The window "舊件引用畫面" (TOldCaseInfoForm): the notebook with "CaseInfo"
// (the old cases) and "View" (the documents of the loaded old case with
// their thumbnails and a large view). It only shows TOldCaseInfoModel.
#pragma once

#include <QDialog>

#include "auxiliary/old_case_info.h"
#include "settings/apply_texts.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;

namespace qs::ui {

const FormDescription& OldCaseInfoFormDescription();

class TOldCaseInfoForm : public QDialog {
    Q_OBJECT
  public:
    explicit TOldCaseInfoForm(TOldCaseInfoModel& model, QWidget* parent = nullptr);
    void applyTexts(const FormTexts& texts);

    QListWidget* checkList() const { return checkListBox1_; }
    QTreeWidget* caseList() const { return oldCaseLV_; }
    QWidget* thumbnails() const { return thumbs_; }

  private:
    void showView();
    void showThumbnails();
    void drawChecks();

    TOldCaseInfoModel& model_;
    QTabWidget* notebook_ = nullptr;
    QTreeWidget* oldCaseLV_ = nullptr;
    QGroupBox* caseListGB_ = nullptr;
    QListWidget* checkListBox1_ = nullptr;
    QWidget* thumbs_ = nullptr;
    QVBoxLayout* thumbsLayout_ = nullptr;
    QLabel* bigView_ = nullptr;
    bool filling_ = false;
};

}  // namespace qs::ui
