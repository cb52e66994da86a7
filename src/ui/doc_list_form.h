// The form picker "歸類畫面" (TDocListForm): a modal dialog, kept on top and
// centred on the control, that draws a TDocListModel: the search box Edit1
// (letters typed become upper case), the box "歸類為自訂文件", the list DocLV
// with the columns "FormID" and "文件名稱" (a header click sorts), and the
// buttons "確定" and "取消". A double click on a row confirms like "確定";
// "確定" without a row and without the box shows "尚未選擇歸檔文件" and the
// picker stays open.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "classify/doc_list_model.h"
#include "settings/apply_texts.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace qs::ui {

const FormDescription& DocListFormDescription();

class TDocListForm : public QDialog {
    Q_OBJECT
  public:
    // `showMessage` shows the picker's own message (the window's message box).
    TDocListForm(TDocListModel& model, std::function<void(const std::string&)> showMessage,
                 QWidget* parent = nullptr);

    QLineEdit* edit1() const { return edit1_; }
    QCheckBox* checkBox1() const { return checkBox1_; }
    QTreeWidget* docLV() const { return docLV_; }
    QPushButton* okBt() const { return okBt_; }
    QPushButton* cancelBt() const { return cancelBt_; }

    void applyTexts(const FormTexts& texts);

    // OkBt: closes with OK when the model allows it.
    void okClicked();

  private:
    void drawRows();

    TDocListModel& model_;
    std::function<void(const std::string&)> showMessage_;
    QLabel* indexLB_;
    QLineEdit* edit1_;
    QCheckBox* checkBox1_;
    QTreeWidget* docLV_;
    QPushButton* okBt_;
    QPushButton* cancelBt_;
    bool drawing_ = false;
};

}  // namespace qs::ui
