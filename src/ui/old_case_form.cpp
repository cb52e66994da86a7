/*
 * Draws the model's two pages in a notebook and hands the operator's actions to the model, then
 * reads the model back to redraw. Loading and leaving the document page go through showView, which
 * rebuilds the list; a tick or click in that list goes through clickItem, which redraws only check
 * states and thumbnails. Both redraws set filling_, so that their own writes to the list are not
 * taken for ticks. The dialog closes only when the model's click method returns true.
 */
#include "ui/old_case_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "imaging/image_file.h"
#include "ui/form_texts.h"
#include "ui/label_click.h"
#include "ui/qt_convert.h"

namespace qs::ui {

namespace {

constexpr int kThumbWidth = 150;
constexpr int kThumbHeight = 250;

// A page that cannot be loaded gives a null pixmap instead of an exception, so one bad file does
// not stop the other thumbnails from being drawn.
QPixmap pagePixmap(const std::filesystem::path& file) {
    try {
        return QPixmap::fromImage(ToQImage(loadImage(file)));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Built once, on the first call. The names here are the object names set in the constructor, by
// which ApplyFormTexts finds the widgets, and the 4 equals the number of column headings of
// OldCaseLV; change them together.
const FormDescription& OldCaseInfoFormDescription() {
    using K = ComponentKind;
    static const FormDescription form{"TOldCaseInfoForm",
                                      true,
                                      {{"OldCaseLV", K::ListView, 4},
                                       {"LoadBt", K::PushButton},
                                       {"OldExitBt", K::PushButton},
                                       {"CaseListGB", K::GroupBox},
                                       {"ImportBt", K::PushButton},
                                       {"ExitBt", K::PushButton}}};
    return form;
}

// The model is held by reference and must outlive the dialog. The list of old cases is filled here
// once, while showView refreshes the rest whenever the model may have changed page.
TOldCaseInfoForm::TOldCaseInfoForm(TOldCaseInfoModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName("TOldCaseInfoForm");
    setWindowTitle("舊件引用畫面");
    resize(900, 640);
    notebook_ = new QTabWidget(this);
    // Without a tab bar the operator cannot switch pages by hand; the model's CurrentPage decides,
    // applied in showView.
    notebook_->tabBar()->hide();

    // "CaseInfo"
    auto* caseInfo = new QWidget;
    caseInfo->setObjectName("CaseInfo");
    oldCaseLV_ = new QTreeWidget(caseInfo);
    oldCaseLV_->setObjectName("OldCaseLV");
    oldCaseLV_->setRootIsDecorated(false);
    oldCaseLV_->setHeaderLabels({"簽報書編號", "年度", "業務別", "是否舊件"});
    const int widths[] = {200, 120, 120, 80};
    for (int i = 0; i < 4; ++i) oldCaseLV_->setColumnWidth(i, widths[i]);
    oldCaseLV_->setSelectionBehavior(QAbstractItemView::SelectRows);
    oldCaseLV_->setStyleSheet("QTreeView::item { border: 1px solid #d0d0d0; }");  // grid lines
    // Rows are added in the order of Records, so a row's index is also the record's index, which
    // SelectRecord relies on. Sorting the widget would break that match. The selection signal is
    // connected further down, so filling the list selects nothing in the model.
    for (const OldCaseRecord& r : model_.Records())
        new QTreeWidgetItem(oldCaseLV_, {Q(r.caseNo), Q(r.year), Q(r.workType), Q(r.oldFlag)});
    auto* loadBt = new QPushButton("載入影像", caseInfo);
    loadBt->setObjectName("LoadBt");
    auto* oldExitBt = new QPushButton("離開", caseInfo);
    oldExitBt->setObjectName("OldExitBt");
    auto* ciLayout = new QVBoxLayout(caseInfo);
    ciLayout->addWidget(oldCaseLV_, 1);
    auto* ciButtons = new QHBoxLayout;
    ciButtons->addStretch();
    ciButtons->addWidget(loadBt);
    ciButtons->addWidget(oldExitBt);
    ciLayout->addLayout(ciButtons);

    // "View"
    auto* view = new QWidget;
    view->setObjectName("View");
    caseListGB_ = new QGroupBox(Q(model_.CaseListCaption()), view);
    caseListGB_->setObjectName("CaseListGB");
    checkListBox1_ = new QListWidget(caseListGB_);
    checkListBox1_->setObjectName("CheckListBox1");
    (new QVBoxLayout(caseListGB_))->addWidget(checkListBox1_);
    auto* thumbScroll = new QScrollArea(view);
    thumbScroll->setFixedWidth(kThumbWidth + 24);
    thumbs_ = new QWidget;
    thumbsLayout_ = new QVBoxLayout(thumbs_);
    thumbsLayout_->setSpacing(6);
    thumbsLayout_->addStretch();
    thumbScroll->setWidget(thumbs_);
    thumbScroll->setWidgetResizable(true);
    bigView_ = new QLabel(view);
    bigView_->setAlignment(Qt::AlignCenter);
    bigView_->setMinimumSize(300, 300);
    auto* importBt = new QPushButton("引用", view);
    importBt->setObjectName("ImportBt");
    auto* exitBt = new QPushButton("離開", view);
    exitBt->setObjectName("ExitBt");
    auto* vLayout = new QVBoxLayout(view);
    auto* panes = new QHBoxLayout;
    panes->addWidget(caseListGB_, 1);
    panes->addWidget(thumbScroll);
    panes->addWidget(bigView_, 2);
    vLayout->addLayout(panes, 1);
    auto* vButtons = new QHBoxLayout;
    vButtons->addStretch();
    vButtons->addWidget(importBt);
    vButtons->addWidget(exitBt);
    vLayout->addLayout(vButtons);

    // The order of these two calls fixes the indexes showView uses: 0 for CaseInfo, 1 for View.
    notebook_->addTab(caseInfo, "CaseInfo");
    notebook_->addTab(view, "View");
    (new QVBoxLayout(this))->addWidget(notebook_);

    // With no current row the index passed on is -1.
    connect(oldCaseLV_, &QTreeWidget::currentItemChanged, this,
            [this] { model_.SelectRecord(oldCaseLV_->indexOfTopLevelItem(oldCaseLV_->currentItem())); });
    connect(loadBt, &QPushButton::clicked, this, [this] {
        model_.LoadBtClick();
        showView();
    });
    connect(oldExitBt, &QPushButton::clicked, this, [this] {
        if (model_.ExitBtClick()) reject();
    });
    // Unlike the exit button of the first page, this one ignores the result and never closes the
    // dialog; it redraws whichever page the model is on afterwards.
    connect(exitBt, &QPushButton::clicked, this, [this] {
        model_.ExitBtClick();
        showView();
    });
    connect(importBt, &QPushButton::clicked, this, [this] {
        if (model_.ImportBtClick()) accept();
    });
    // A tick (mouse or Space) and a click on the text both apply the item.
    // The list's items stay in place while Qt still delivers the click's
    // signals for them: only their check states are drawn again.
    auto clickItem = [this](QListWidgetItem* item) {
        // setCheckState in showView and drawChecks emits itemChanged as well; without this test
        // each redraw would call back into the model.
        if (filling_ || item == nullptr) return;
        model_.ClickItem(checkListBox1_->row(item), item->checkState() == Qt::Checked);
        // The model may have changed other rows too, so all check states are read back. Calling
        // showView here instead would delete the item whose signal is still being delivered.
        drawChecks();
        showThumbnails();
    };
    // Both signals are needed: Space raises only itemChanged, and a click on the text raises only
    // itemClicked.
    connect(checkListBox1_, &QListWidget::itemChanged, this, clickItem);
    connect(checkListBox1_, &QListWidget::itemClicked, this, clickItem);
    showView();
}

void TOldCaseInfoForm::showView() {
    notebook_->setCurrentIndex(model_.CurrentPage() == TOldCaseInfoModel::Page::View ? 1 : 0);
    caseListGB_->setTitle(Q(model_.CaseListCaption()));
    filling_ = true;
    // clear() drops the current row, so it is remembered and set again after the refill. A row of
    // -1, or one past the end of a shorter list, leaves no current row.
    const int current = checkListBox1_->currentRow();
    checkListBox1_->clear();
    for (const OldDocItem& item : model_.Items()) {
        auto* w = new QListWidgetItem(Q(item.Text()), checkListBox1_);
        w->setFlags(w->flags() | Qt::ItemIsUserCheckable);
        w->setCheckState(item.checked ? Qt::Checked : Qt::Unchecked);
    }
    checkListBox1_->setCurrentRow(current);
    filling_ = false;
}

void TOldCaseInfoForm::drawChecks() {
    filling_ = true;
    const std::vector<OldDocItem>& items = model_.Items();
    // Rows pair with the model's items by index; the double bound keeps the loop inside the
    // shorter of the two.
    for (int row = 0; row < checkListBox1_->count() && row < static_cast<int>(items.size()); ++row)
        checkListBox1_->item(row)->setCheckState(
            items[static_cast<std::size_t>(row)].checked ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
}

void TOldCaseInfoForm::showThumbnails() {
    // Deleting a layout item does not delete its widget, so both are deleted. The trailing stretch
    // is taken out here too; its widget() is null, which delete accepts.
    while (QLayoutItem* item = thumbsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::filesystem::path& file : model_.Thumbnails()) {
        auto* thumb = new QLabel(thumbs_);
        const QPixmap pixmap = pagePixmap(file);
        // A panel of 150 x 250, then fitted to the image's height.
        const QPixmap scaled =
            pixmap.isNull() ? QPixmap() : pixmap.scaledToWidth(kThumbWidth, Qt::SmoothTransformation);
        // A page of 1000 x 1500 is scaled to 150 x 225 and its panel becomes 225 high. A page that
        // failed to load keeps an empty panel of 150 x 250.
        thumb->setFixedSize(kThumbWidth, scaled.isNull() ? kThumbHeight : scaled.height());
        thumb->setPixmap(scaled);
        // The lambda keeps the full-size pixmap rather than the thumbnail, so the large view stays
        // sharp and the file is not read again. Scaling uses the view's size at the moment of the
        // click: in a 300 x 300 view a 1000 x 1500 page is drawn 200 x 300.
        OnLabelClick(thumb, [this, pixmap] {
            bigView_->setPixmap(
                pixmap.scaled(bigView_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        });
        thumbsLayout_->addWidget(thumb);
    }
    // Puts back the stretch removed by the loop above, which keeps a short column of thumbnails at
    // the top.
    thumbsLayout_->addStretch();
}

void TOldCaseInfoForm::applyTexts(const FormTexts& texts) {
    ApplyFormTexts(this, texts);
}

}  // namespace qs::ui
