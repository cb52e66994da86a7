/*
 * Shows a print selection as two lists side by side and supplies the callbacks for printing from a
 * window. The lists have one entry for each model row, so a list index is also the model's row
 * number. User actions go straight into the model, and showModel rebuilds both lists from it, with
 * filling_ muting the list handlers meanwhile. The host's callbacks run this dialog, let the user
 * choose a printer and draw the copy stamp.
 */
#include "ui/print_form.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/lookup_message.h"
#include "ui/form_texts.h"
#include "ui/print/qt_print_device.h"
#include "ui/qt_convert.h"

namespace qs::ui {

// The names match the object names set in the constructor, so change them together.
const FormDescription& PrintFormDescription() {
    using K = ComponentKind;
    static const FormDescription form{"TPrintForm",
                                      true,
                                      {{"DocGB", K::GroupBox},
                                       {"SelecAllBt", K::BitmapButton},
                                       {"EraseBt", K::BitmapButton},
                                       {"PrtBt", K::BitmapButton},
                                       {"ExitBt", K::BitmapButton}}};
    return form;
}

// Keeps a reference to the model, which must outlive the form. The print and exit buttons only set
// the dialog's result; the ticks are already in the model by then.
TPrintForm::TPrintForm(TPrintFormModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("TPrintForm");
    setWindowTitle("列印畫面");
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(368, 484);

    auto* docGB = new QGroupBox("文件影像", this);
    docGB->setObjectName("DocGB");
    listBox1_ = new QListWidget(docGB);
    listBox1_->setObjectName("ListBox1");
    listBox1_->setFixedWidth(37);
    listBox1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    checkListBox1_ = new QListWidget(docGB);
    checkListBox1_->setObjectName("CheckListBox1");
    auto* lists = new QHBoxLayout(docGB);
    lists->setContentsMargins(4, 4, 4, 4);
    lists->setSpacing(0);
    lists->addWidget(listBox1_);
    lists->addWidget(checkListBox1_);

    QStyle* st = style();
    // Picture buttons without captions: their hints say what they do.
    auto button = [this, st](const char* name, QStyle::StandardPixmap icon, const char* hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(st->standardIcon(icon));
        b->setIconSize(QSize(32, 32));
        return b;
    };
    QToolButton* selecAll = button("SelecAllBt", QStyle::SP_DialogApplyButton, "全選");
    QToolButton* erase = button("EraseBt", QStyle::SP_DialogResetButton, "全部取消");
    QToolButton* prt = button("PrtBt", QStyle::SP_DialogSaveButton, "列印");
    QToolButton* exit = button("ExitBt", QStyle::SP_DialogCloseButton, "離開");
    auto* bottom = new QHBoxLayout;
    for (QToolButton* b : {selecAll, erase, prt, exit}) bottom->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(docGB, 1);
    layout->addLayout(bottom);

    showModel();
    // Keeps the two lists on the same row. Choosing row 3 here moves listBox1_ to 3, whose handler
    // sets row 3 back on this list; as that is already current, no further signal comes and the
    // exchange ends.
    connect(checkListBox1_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (filling_) return;
        model_.Select(row);
        listBox1_->setCurrentRow(row);
    });
    connect(listBox1_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (filling_) return;
        model_.Select(row);
        checkListBox1_->setCurrentRow(row);
    });
    // itemChanged reports a change of any item data, so the handler takes the check state from the
    // item itself rather than toggling the model's.
    connect(checkListBox1_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        model_.SetChecked(checkListBox1_->row(item), item->checkState() == Qt::Checked);
    });
    connect(selecAll, &QToolButton::clicked, this, [this] {
        model_.SelecAll();
        showModel();
    });
    connect(erase, &QToolButton::clicked, this, [this] {
        model_.Erase();
        showModel();
    });
    connect(prt, &QToolButton::clicked, this, &QDialog::accept);
    connect(exit, &QToolButton::clicked, this, &QDialog::reject);
    // Comes up active, as the window asks for its own activation.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop, because the window is not yet shown while the constructor
        // runs.
        raise();
        activateWindow();
    });
}

void TPrintForm::showModel() {
    // Clearing, adding, ticking and selecting all emit signals. Without the flag the handlers
    // would write these half-built states into the model, such as row -1 from clear().
    filling_ = true;
    listBox1_->clear();
    checkListBox1_->clear();
    for (const PrintRow& row : model_.Rows()) {
        listBox1_->addItem(Q(row.number));
        // Giving the list as parent also appends the item, so no addItem is needed.
        auto* item = new QListWidgetItem(Q(row.pageName), checkListBox1_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
    }
    // Selected only after the rows exist, since a row number has no item to point to before that.
    listBox1_->setCurrentRow(model_.SelectedRow());
    checkListBox1_->setCurrentRow(model_.SelectedRow());
    filling_ = false;
}

void TPrintForm::applyTexts(const FormTexts& texts) {
    ApplyFormTexts(this, texts);
}

// The callbacks capture both pointers, so the parent and the texts must live as long as the host
// is used. Either may be null: the form then keeps its built-in texts or is not centred by this
// code.
PrintHost MakeWindowPrintHost(QWidget* parent, const LanguageTexts* texts) {
    PrintHost host;
    host.selectPages = [parent, texts](TPrintFormModel& model) {
        TPrintForm form(model, parent);
        if (texts && texts->IsSet()) form.applyTexts(FormTextsOf(*texts, PrintFormDescription()));
        // Centres the form on the parent: with the parent's centre at (500, 400) and a form of 368
        // x 484, whose own centre is (183, 241), it goes to (317, 159).
        if (parent) form.move(parent->geometry().center() - form.rect().center());
        return form.exec() == QDialog::Accepted;
    };
    host.choosePrinter = [parent]() -> std::unique_ptr<PrintDevice> {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // The dialog writes the user's choices into this printer, which passes to the device only
        // after acceptance. A null result means that the user cancelled.
        QPrintDialog dialog(printer.get(), parent);
        if (dialog.exec() != QDialog::Accepted) return nullptr;
        return std::make_unique<QtPrintDevice>(std::move(printer));
    };
    host.makeCopyStamp = [] { return RenderCopyStamp(); };
    return host;
}

}  // namespace qs::ui
