/*
 * Shows the form picker as a modal dialog over a TDocListModel, which holds the rows, the search
 * text, the selected row and the check box state. Handlers for search, sorting and Enter change
 * the model first and then call drawRows, which rebuilds the list from it. Selecting a row goes
 * the other way, from the list into the model. Confirming asks the model; a refusal goes to the
 * message callback and the dialog stays open. The caller reads the choice from the model after
 * exec.
 */
#include "ui/doc_list_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/form_texts.h"
#include "ui/qt_convert.h"

namespace qs::ui {

// Built on the first call and kept for the program's life, so the reference stays valid. The
// component names repeat the object names set in the constructor, so a rename has to be made in
// both places.
const FormDescription& DocListFormDescription() {
    using K = ComponentKind;
    static const FormDescription form{"DocListForm",
                                      true,
                                      {{"IndexLB", K::Label},
                                       {"CheckBox1", K::CheckBox},
                                       {"DocLV", K::ListView, 2},
                                       {"OkBt", K::PushButton},
                                       {"CancelBt", K::PushButton}}};
    return form;
}

void TDocListForm::applyTexts(const FormTexts& texts) {
    ApplyFormTexts(this, texts);
}

// The model is held by reference and must outlive the form. Changes go straight into it, so Cancel
// does not undo a new search text, selection or tick.
TDocListForm::TDocListForm(TDocListModel& model, std::function<void(const std::string&)> showMessage,
                           QWidget* parent)
    : QDialog(parent), model_(model), showMessage_(std::move(showMessage)) {
    setObjectName("DocListForm");
    setWindowTitle(Q(kPickerCaption));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    indexLB_ = new QLabel("索引", this);
    indexLB_->setObjectName("IndexLB");
    edit1_ = new QLineEdit(this);
    edit1_->setObjectName("Edit1");
    checkBox1_ = new QCheckBox("歸類為自訂文件", this);
    checkBox1_->setObjectName("CheckBox1");
    checkBox1_->setVisible(model_.CustomBoxVisible);
    checkBox1_->setChecked(model_.CustomChecked);
    top->addWidget(indexLB_);
    top->addWidget(edit1_, 1);
    top->addWidget(checkBox1_);
    layout->addLayout(top);

    docLV_ = new QTreeWidget(this);
    docLV_->setObjectName("DocLV");
    docLV_->setColumnCount(2);
    docLV_->setHeaderLabels({"FormID", "文件名稱"});
    docLV_->setColumnWidth(0, 140);
    docLV_->setColumnWidth(1, 380);
    docLV_->setRootIsDecorated(false);
    docLV_->setSelectionBehavior(QAbstractItemView::SelectRows);
    docLV_->setSelectionMode(QAbstractItemView::SingleSelection);
    docLV_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    docLV_->header()->setSectionsClickable(true);
    docLV_->setMinimumSize(540, 300);
    layout->addWidget(docLV_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okBt_ = new QPushButton("確定", this);
    okBt_->setObjectName("OkBt");
    cancelBt_ = new QPushButton("取消", this);
    cancelBt_->setObjectName("CancelBt");
    buttons->addWidget(okBt_);
    buttons->addWidget(cancelBt_);
    layout->addLayout(buttons);

    // Uses textEdited, which setText does not emit, so writing the text back below does not call
    // this handler again.
    connect(edit1_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.SetSearchText(S(text));
        const QString upper = Q(model_.SearchText());
        if (upper != text) {
            // setText moves the cursor to the end. If "AbC" comes back as "ABC" with the cursor at
            // 2, it would jump to 3 and the next letter would land in the wrong place.
            const int cursor = edit1_->cursorPosition();
            edit1_->setText(upper);
            edit1_->setCursorPosition(cursor);
        }
        drawRows();
    });
    // Enter in the search box with a single row left picks that row (the
    // dialog's default button then confirms it).
    connect(edit1_, &QLineEdit::returnPressed, this, [this] {
        if (model_.SelectedRow < 0 && model_.Rows().size() == 1) {
            model_.SelectedRow = 0;
            drawRows();
        }
    });
    connect(checkBox1_, &QCheckBox::toggled, this, [this](bool on) { model_.CustomChecked = on; });
    connect(docLV_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        model_.SortBy(column);
        drawRows();
    });
    connect(docLV_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Clearing the list in drawRows changes the selection; without this guard that would write
        // -1 over the row drawRows is about to restore.
        if (drawing_) return;
        const QList<QTreeWidgetItem*> items = docLV_->selectedItems();
        model_.SelectedRow = items.isEmpty() ? -1 : docLV_->indexOfTopLevelItem(items.front());
    });
    // The first click of the pair has already selected the row, so SelectedRow is set when
    // okClicked asks the model.
    connect(docLV_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { okClicked(); });
    connect(okBt_, &QPushButton::clicked, this, &TDocListForm::okClicked);
    connect(cancelBt_, &QPushButton::clicked, this, &QDialog::reject);

    drawRows();
    // Comes to the front when it opens.
    activateWindow();
    raise();
    if (parent != nullptr) {
        // The size must be final before the centre is taken. For a parent centred at (800, 500)
        // and a 600 × 400 dialog, rect().center() is (299, 199) and the dialog moves to (501,
        // 301).
        adjustSize();
        move(parent->mapToGlobal(parent->rect().center()) - rect().center());
    }
}

// Items are added in the order of Rows(), so a list index is also a model index. Sorting therefore
// belongs in the model; sorting the widget itself would break that match.
void TDocListForm::drawRows() {
    drawing_ = true;
    docLV_->clear();
    for (const PickerRow& row : model_.Rows()) {
        auto* item = new QTreeWidgetItem(docLV_);
        item->setText(0, Q(row.formId));
        item->setText(1, Q(row.description));
    }
    // A SelectedRow beyond the list, such as 7 with three rows, selects nothing and is left
    // unchanged in the model.
    if (model_.SelectedRow >= 0 && model_.SelectedRow < docLV_->topLevelItemCount())
        docLV_->topLevelItem(model_.SelectedRow)->setSelected(true);
    drawing_ = false;
}

void TDocListForm::okClicked() {
    std::string message;
    // accept makes exec return Accepted, which pickerCommand passes on to the command as true.
    if (model_.Confirm(message)) {
        accept();
        return;
    }
    if (showMessage_) showMessage_(message);
}

}  // namespace qs::ui
