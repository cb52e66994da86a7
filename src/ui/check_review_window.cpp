/*
 * Shows failures in a list and draws the page behind the selected one, zoomed onto a site with a
 * tinted frame, beside a second page where the failure has one. The model holds the selection and
 * the current site. The step buttons call the model first and then redraw from model_.Failure(). A
 * new selection or the timer runs showSelected, which empties both panes, loads their pages and
 * ends in drawState. Resizing empties the panes and restarts the timer, so pages are decoded once
 * the size has settled.
 */
#include "ui/check_review_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "imaging/image_file.h"
#include "support/error.h"
#include "ui/form_texts.h"
#include "ui/qt_convert.h"

namespace qs::ui {

namespace {

constexpr int kReshowMs = 500;
// The marker's colour: red 173, green 250, blue 254, combined by AND.
const QColor kMarkerColour(173, 250, 254);

}  // namespace

// ---- SitePane -------------------------------------------------------------------

SitePane::SitePane(QWidget* parent) : QWidget(parent) {
    setMinimumSize(120, 120);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

bool SitePane::load(const std::filesystem::path& file, const std::string& anchorType) {
    unload();
    try {
        // Reading, converting and anchor search share one try block. If a later step throws,
        // unload() removes what the earlier ones stored, so the pane is empty and not half filled.
        const PageImage page = loadImage(file);
        image_ = ToQImage(page);
        // A page that reports no resolution counts as 200 dpi, because ZoomToSite needs a dpi to
        // place a site given in cm.
        xDpi_ = page.xDpi() > 0 ? page.xDpi() : 200;
        yDpi_ = page.yDpi() > 0 ? page.yDpi() : 200;
        const AnchorType type = ParseAnchorType(anchorType).value_or(AnchorType::None);
        FindPageAnchors(page, type, anchors_);
    } catch (const std::exception&) {
        unload();
        return false;
    }
    // Fits the width but does not enlarge: in a pane 400 wide a page of 1600 pixels gets 0.25 and
    // one of 300 gets 1.0. showSite replaces this scale.
    scale_ = image_.width() > 0 ? std::min(1.0, double(width()) / image_.width()) : 1.0;
    update();
    return true;
}

void SitePane::unload() {
    image_ = QImage();
    anchors_ = PageAnchors{};
    marker_ = QRect();
    scroll_ = QPoint();
    scale_ = 1.0;
    update();
}

void SitePane::showSite(const std::string& site) {
    marker_ = QRect();
    scroll_ = QPoint();
    if (image_.isNull()) return;
    // The whole-page fit is set first and stands when the site is empty or ZoomToSite throws. The
    // smaller ratio lets both sides fit: a 1600 x 2400 page in a 400 x 300 pane gives min(0.25,
    // 0.125) = 0.125.
    scale_ = std::min(double(width()) / image_.width(), double(height()) / image_.height());
    smooth_ = true;
    if (!site.empty()) {
        try {
            const SiteZoom z = ZoomToSite(width(), height(), xDpi_, yDpi_, site, anchors_.topLeft);
            scale_ = z.zoom / 100.0;
            smooth_ = z.smoothed;
            scroll_ = QPoint(z.scrollX, z.scrollY);
            // QRect built from two corners includes both, so 1 comes off the right and bottom
            // edges: left 10 and right 50 give a width of 40.
            marker_ =
                QRect(QPoint(z.marker.left, z.marker.top), QPoint(z.marker.right - 1, z.marker.bottom - 1));
        } catch (const Error&) {
            // A site that is not four numbers: the whole page, no marker.
        }
    }
    update();
}

void SitePane::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (image_.isNull()) return;
    constexpr double kZoomStep = 1.15;  // per wheel notch
    constexpr double kMinZoom = 0.05, kMaxZoom = 4.0;
    // The marker is kept in widget coordinates, so its place on the page is worked out before
    // scale and scroll change, and turned back at the end. Marker x 50 with scroll 150 at scale
    // 0.5 is page x 400; at scale 1.0 with scroll 300 it is drawn at 100.
    const QRectF site = marker_.isNull() ? QRectF()
                                         : QRectF(QPointF(marker_.topLeft() + scroll_) / scale_,
                                                  QSizeF(marker_.size()) / scale_);
    if (WheelScroll::zooms(*event)) {
        const QPointF at = event->position();
        // The page point under the pointer has to be taken with the old scale; ScrollKeeping then
        // gets it together with the new one.
        const QPointF onPage = (at + QPointF(scroll_)) / scale_;
        scale_ = std::clamp(scale_ * std::pow(kZoomStep, WheelScroll::notches(*event)), kMinZoom, kMaxZoom);
        scroll_ = ScrollKeeping(onPage, at, scale_).toPoint();
    } else {
        scroll_ += wheel_.pixels(*event);
    }
    const QSize shown = (QSizeF(image_.size()) * scale_).toSize();
    // The limits serve pages wider and narrower than the pane. 1000 pixels shown in 400 allow a
    // scroll of 0 to 600; 300 shown in 400 allow -100 to 0, so a small page can be moved within
    // the pane but not out of it.
    scroll_.setX(
        std::clamp(scroll_.x(), std::min(0, shown.width() - width()), std::max(0, shown.width() - width())));
    scroll_.setY(std::clamp(scroll_.y(), std::min(0, shown.height() - height()),
                            std::max(0, shown.height() - height())));
    if (!site.isNull())
        marker_ = QRectF(site.topLeft() * scale_ - QPointF(scroll_), site.size() * scale_).toRect();
    update();
}

void SitePane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (image_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    // The scroll is in screen pixels, so the translation comes before the scaling; the other way
    // round the offset would be multiplied by the zoom.
    p.translate(-scroll_);
    p.scale(scale_, scale_);
    p.drawImage(0, 0, image_);
    // The marker is already in widget coordinates and must not go through the page's transform
    // again.
    p.resetTransform();
    if (!marker_.isNull()) {
        // Brush and pen combined with the page by AND: the framed area
        // takes the marker's tint and stays readable.
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        p.setPen(QPen(kMarkerColour, 1, Qt::SolidLine));
        p.setBrush(kMarkerColour);
        p.drawRect(marker_);
    }
}

// ---- CheckReviewWindow ----------------------------------------------------------

const FormDescription& ErrlistFormDescription() {
    using K = ComponentKind;
    static const FormDescription form{"ErrlistForm",
                                      true,
                                      {{"ErrListLV", K::ListView, 2},
                                       {"SitePreBt", K::PushButton},
                                       {"SiteNextBt", K::PushButton},
                                       {"RelaPreBt", K::PushButton},
                                       {"RelaNextBt", K::PushButton},
                                       {"DeleteBt", K::PushButton},
                                       {"EnforceBt", K::PushButton},
                                       {"ImmediateBt", K::PushButton},
                                       {"ExitBt", K::PushButton}}};
    return form;
}

void CheckReviewWindow::applyTexts(const FormTexts& texts) {
    ApplyFormTexts(this, texts);
    // Set after ApplyFormTexts, so that the final caption carries the accelerator. Texts without a
    // caption for this button leave it as it is.
    if (const ComponentTexts* d = texts.Find("DeleteBt"); d && d->caption)
        deleteBt_->setText(Q(*d->caption) + "(&D)");
}

QString CheckReviewWindow::tr2(const char* text) const {
    // Without a lookup function the source text itself is shown.
    return Q(lookup_ ? lookup_(text) : std::string(text));
}

CheckReviewWindow::CheckReviewWindow(CheckReviewModel& model,
                                     std::function<std::string(const std::string&)> lookup, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), model_(model), lookup_(std::move(lookup)) {
    setObjectName("ErrlistForm");
    setWindowTitle(tr2("檢核失敗原因畫面"));
    resize(900, 640);

    list_ = new QTreeWidget(this);
    list_->setObjectName("ErrListLV");
    list_->setColumnCount(2);
    list_->setHeaderLabels({tr2("內容"), "index"});
    list_->header()->resizeSection(0, 550);
    list_->header()->resizeSection(1, 80);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setMaximumHeight(160);
    list_->setFont(FormFont(15));  // the reasons are read, not skimmed

    // Builds a pane with its row of step buttons and hands the widgets back through the reference
    // parameters. The button and label members get their values here, so both calls must come
    // before the connects below.
    auto paneBox = [this](SitePane*& pane, QPushButton*& pre, QLabel*& label, QPushButton*& next,
                          const char* preName, const char* labelName, const char* nextName) {
        auto* box = new QWidget(this);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        pane = new SitePane(box);
        v->addWidget(pane, 1);
        auto* row = new QHBoxLayout;
        pre = new QPushButton("<", box);
        pre->setObjectName(preName);
        label = new QLabel("0/0", box);
        label->setObjectName(labelName);
        label->setAlignment(Qt::AlignCenter);
        next = new QPushButton(">", box);
        next->setObjectName(nextName);
        row->addWidget(pre);
        row->addWidget(label, 1);
        row->addWidget(next);
        v->addLayout(row);
        return box;
    };
    QWidget* pageBox = paneBox(page_, sitePreBt_, label3_, siteNextBt_, "SitePreBt", "Label3", "SiteNextBt");
    page_->setObjectName("ImageScrollBox1");
    relatedBox_ = paneBox(related_, relaPreBt_, label4_, relaNextBt_, "RelaPreBt", "Label4", "RelaNextBt");
    relatedBox_->setObjectName("Panel6");
    related_->setObjectName("ImageScrollBox2");
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->addWidget(pageBox);
    splitter_->addWidget(relatedBox_);

    deleteBt_ = new QPushButton(tr2("忽略") + "(&D)", this);
    deleteBt_->setObjectName("DeleteBt");
    enforceBt_ = new QPushButton(tr2("強迫送件"), this);
    enforceBt_->setObjectName("EnforceBt");
    immediateBt_ = new QPushButton(tr2("立即傳送"), this);
    immediateBt_->setObjectName("ImmediateBt");
    exitBt_ = new QPushButton(tr2("離開"), this);
    exitBt_->setObjectName("ExitBt");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {deleteBt_, enforceBt_, immediateBt_, exitBt_}) {
        // In a QDialog push buttons are auto-default, and Enter could press one of these four;
        // switching that off prevents a submission by keyboard accident.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(splitter_, 1);
    layout->addLayout(buttons);

    timer1_.setSingleShot(true);
    timer1_.setInterval(kReshowMs);
    connect(&timer1_, &QTimer::timeout, this, &CheckReviewWindow::showSelected);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QModelIndex index = list_->currentIndex();
        // Without a valid current row the model is told -1.
        model_.Select(index.isValid() ? index.row() : -1);
        showSelected();
    });
    connect(sitePreBt_, &QPushButton::clicked, this, [this] {
        model_.SitePrev();
        page_->showSite(model_.Failure().page.Current());
        drawState();
    });
    connect(siteNextBt_, &QPushButton::clicked, this, [this] {
        model_.SiteNext();
        page_->showSite(model_.Failure().page.Current());
        drawState();
    });
    connect(relaPreBt_, &QPushButton::clicked, this, [this] {
        model_.RelaPrev();
        related_->showSite(model_.Failure().related.Current());
        drawState();
    });
    connect(relaNextBt_, &QPushButton::clicked, this, [this] {
        model_.RelaNext();
        related_->showSite(model_.Failure().related.Current());
        drawState();
    });
    connect(deleteBt_, &QPushButton::clicked, this, &CheckReviewWindow::ignore);
    connect(enforceBt_, &QPushButton::clicked, this, &CheckReviewWindow::force);
    connect(immediateBt_, &QPushButton::clicked, this, &QDialog::accept);
    connect(exitBt_, &QPushButton::clicked, this, &QDialog::reject);
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { paneResized(false); });

    auto* ctrlD = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    ctrlD->setContext(Qt::WindowShortcut);
    connect(ctrlD, &QShortcut::activated, this, [this] {
        if (deleteBt_->isEnabled()) ignore();
    });

    if (parent) {
        const QRect p = parent->frameGeometry();
        move(p.center() - rect().center());
    }
    fillList();
    // fillList blocks the list's signals. This call is outside it, so a change of selection
    // reaches the model and the panes.
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    // The panes have not been laid out before the window is shown, so the timer works out the
    // zooms again with the real sizes.
    timer1_.start();
}

void CheckReviewWindow::fillList() {
    // Emptying and refilling the list changes its selection. With signals on, the handler would
    // write that passing state into the model, and the selection restored below would be lost.
    const QSignalBlocker block(list_);
    list_->clear();
    for (const ReviewRow& row : model_.Rows())
        new QTreeWidgetItem(list_, {Q(row.reason), QString::number(row.section)});
    if (model_.Selected() >= 0 && model_.Selected() < list_->topLevelItemCount())
        list_->setCurrentItem(list_->topLevelItem(model_.Selected()));
    drawState();
}

void CheckReviewWindow::clearShown() {
    page_->unload();
    related_->unload();
}

void CheckReviewWindow::showSelected() {
    // Emptied first, so that a page that cannot be read, or a failure without a related page,
    // leaves a blank pane and not the previous failure's page.
    clearShown();
    const ReviewFailure& f = model_.Failure();
    relatedBox_->setVisible(f.RelatedVisible());
    if (f.shown && !f.fileName.empty()) {
        // showSite works with the image, dpi and anchors that load stores, so it follows a
        // successful load.
        if (page_->load(f.fileName, f.anchor)) page_->showSite(f.page.Current());
    }
    if (f.shown && f.RelatedPageExists()) {
        if (related_->load(f.relaFileName, f.relaAnchor)) related_->showSite(f.related.Current());
    }
    drawState();
}

void CheckReviewWindow::drawState() {
    const ReviewFailure& f = model_.Failure();
    label3_->setText(Q(f.page.Label()));
    label4_->setText(Q(f.related.Label()));
    sitePreBt_->setEnabled(f.shown && f.page.PrevEnabled());
    siteNextBt_->setEnabled(f.shown && f.page.NextEnabled());
    relaPreBt_->setEnabled(f.shown && f.related.PrevEnabled());
    relaNextBt_->setEnabled(f.shown && f.related.NextEnabled());
    deleteBt_->setEnabled(model_.DeleteEnabled());
    immediateBt_->setEnabled(model_.ImmediateEnabled());
}

void CheckReviewWindow::ignore() {
    clearShown();
    // A true result means the rows have to be built again. The enabled state is not tested here,
    // which is why the Ctrl+D handler tests the button first.
    if (!model_.Ignore()) {
        drawState();
        return;
    }
    fillList();
    showSelected();
}

void CheckReviewWindow::force() {
    clearShown();
    const auto confirm = [this](const std::string& question) {
        if (confirm_) return confirm_(Q(question));
        // Cancel is the default button and anything but Yes counts as a no, so Enter or Escape
        // forces nothing.
        return QMessageBox::question(this, windowTitle(), Q(question), QMessageBox::Yes | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Yes;
    };
    const std::vector<std::string> refused = model_.ForceAfterQuestion(confirm, lookup_);
    // List and panes are brought up to date before the refusals are reported, because a message
    // box blocks until it is closed.
    fillList();
    showSelected();
    for (const std::string& text : refused) {
        // receivers() counts the connections to the signal: a listening host gets the text, and
        // the box opens only when there is none.
        if (receivers(SIGNAL(message(QString))) > 0)
            emit message(Q(text));
        else
            QMessageBox::information(this, windowTitle(), Q(text));
    }
}

void CheckReviewWindow::paneResized(bool halve) {
    // Each resize event restarts the wait. With events 50 ms apart during a drag, the pages are
    // loaded once, 500 ms after the last event.
    timer1_.stop();
    clearShown();
    if (halve && relatedBox_->isVisible()) {
        const int total = splitter_->width();
        // The page pane gets the odd pixel: a width of 901 becomes 451 and 450.
        splitter_->setSizes({total - total / 2, total / 2});
    }
    timer1_.start();
}

void CheckReviewWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // splitter_ is null until the constructor has made it; an earlier resize event must not reach
    // paneResized.
    if (splitter_) paneResized(true);
}

}  // namespace qs::ui
