#include "ui/doc_tree_view.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "ui/thumbnail_strip.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/qt_convert.h"

namespace qs::ui {

namespace {

constexpr int kNodeRole = Qt::UserRole + 1;

// The pictures of the image roles, drawn once: 0 root (a cabinet), 1 case (a
// folder), 2 new or reset case / document (a sheet), 4 form (a small form
// with lines), 5 unnumbered or failed case (a red folder with a cross), 7
// case whose check passed (a green folder with a tick), 8 document taken
// from another case (a sheet with an arrow in), 9 document used by another
// case (a sheet with an arrow out).
QIcon drawImage(int index) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    auto folder = [&](QColor fill) {
        p.setPen(QColor(120, 90, 20));
        p.setBrush(fill);
        p.drawRect(1, 4, 14, 10);
        p.drawRect(1, 2, 6, 2);
    };
    auto sheet = [&](QColor fill) {
        p.setPen(QColor(60, 60, 60));
        p.setBrush(fill);
        p.drawRect(3, 1, 10, 14);
        p.setPen(QColor(150, 150, 150));
        for (int y = 4; y <= 12; y += 3) p.drawLine(5, y, 11, y);
    };
    switch (index) {
        case 0:
            p.setPen(QColor(40, 40, 90));
            p.setBrush(QColor(120, 140, 200));
            p.drawRect(2, 1, 12, 14);
            p.drawLine(2, 8, 14, 8);
            p.drawLine(7, 4, 9, 4);
            p.drawLine(7, 11, 9, 11);
            break;
        case 1:
            folder(QColor(240, 200, 90));
            break;
        case 2:
            sheet(Qt::white);
            break;
        case 4:
            p.setPen(QColor(40, 80, 140));
            p.setBrush(QColor(225, 238, 255));
            p.drawRect(4, 2, 9, 12);
            p.drawLine(6, 5, 11, 5);
            p.drawLine(6, 8, 11, 8);
            p.drawLine(6, 11, 9, 11);
            break;
        case 5:
            folder(QColor(240, 150, 140));
            p.setPen(QPen(QColor(200, 0, 0), 2));
            p.drawLine(5, 6, 11, 12);
            p.drawLine(11, 6, 5, 12);
            break;
        case 7:
            folder(QColor(170, 225, 150));
            p.setPen(QPen(QColor(0, 130, 0), 2));
            p.drawLine(4, 9, 7, 12);
            p.drawLine(7, 12, 12, 6);
            break;
        case 8:
        case 9: {
            sheet(QColor(255, 250, 215));
            p.setPen(QPen(index == 8 ? QColor(0, 100, 200) : QColor(200, 90, 0), 2));
            p.drawLine(1, 8, 9, 8);
            if (index == 8) {
                p.drawLine(9, 8, 6, 5);
                p.drawLine(9, 8, 6, 11);
            } else {
                p.drawLine(1, 8, 4, 5);
                p.drawLine(1, 8, 4, 11);
            }
            break;
        }
        default:
            break;
    }
    p.end();
    return QIcon(pixmap);
}

}  // namespace

const QIcon& DocTreeView::ImageOf(int index) {
    static const std::array<QIcon, 10> images = [] {
        std::array<QIcon, 10> all;
        for (int i = 0; i < 10; ++i) all[static_cast<size_t>(i)] = drawImage(i);
        return all;
    }();
    static const QIcon none;
    return index >= 0 && index < 10 ? images[static_cast<size_t>(index)] : none;
}

DocTreeView::DocTreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("TreeView1");
    // Thumbnails dragged from the strip may be dropped on form nodes.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);  // no expand buttons, no root lines
    setItemsExpandable(false);  // the model decides what is expanded
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setIndentation(16);
    setFont(FormFont(16));
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    // Hot tracking, and the selection as visible without the focus as with it.
    // No expand buttons on any level.
    // The style sheet draws the selection itself (a sheet's item rules take
    // over from the palette), dark on light whatever has the focus.
    setStyleSheet(
        "QTreeView::item:hover { background: #d8eaff; }"
        "QTreeView::item:selected { background: #3464b4; color: white; }"
        "QTreeView::item:selected:!active { background: #3464b4; color: white; }"
        "QTreeView::branch { image: none; border-image: none; }");
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
}

TreeNode* DocTreeView::nodeOf(const QTreeWidgetItem* item) const {
    return item ? item->data(0, kNodeRole).value<TreeNode*>() : nullptr;
}

QTreeWidgetItem* DocTreeView::itemOf(const TreeNode* node) const {
    if (!node) return nullptr;
    QTreeWidgetItemIterator it(const_cast<DocTreeView*>(this));
    for (; *it; ++it)
        if (nodeOf(*it) == node) return *it;
    return nullptr;
}

void DocTreeView::syncItem(QTreeWidgetItem* item, const TreeNode* node) {
    const QString label = Q(node->Label);
    if (item->text(0) != label) {
        item->setText(0, label);
        item->setToolTip(0, label);  // the whole label, however narrow the column
    }
    if (item->data(0, Qt::UserRole + 2).toInt() != node->ImageIndex || item->icon(0).isNull()) {
        item->setIcon(0, ImageOf(node->ImageIndex));
        item->setData(0, Qt::UserRole + 2, node->ImageIndex);
    }
    syncChildren(item, node);
    item->setExpanded(node->Expanded);
}

void DocTreeView::syncChildren(QTreeWidgetItem* parentItem, const TreeNode* parentNode) {
    const auto& children = parentNode->Children;
    int i = 0;
    for (; i < static_cast<int>(children.size()); ++i) {
        const TreeNode* child = children[static_cast<size_t>(i)].get();
        QTreeWidgetItem* item = parentItem->child(i);
        if (!item || nodeOf(item) != child) {
            // A node that is not where it was: new items from here on.
            while (parentItem->childCount() > i) delete parentItem->takeChild(i);
            item = new QTreeWidgetItem(parentItem);
            item->setData(0, kNodeRole, QVariant::fromValue(const_cast<TreeNode*>(child)));
        }
        syncItem(item, child);
    }
    while (parentItem->childCount() > i) delete parentItem->takeChild(i);
}

void DocTreeView::mirror(const DocTree* tree) {
    mirroring_ = true;
    setDropHighlight(nullptr);  // items may go; a drag in progress marks again
    const QSignalBlocker block(this);
    const TreeNode* root = tree ? tree->Root() : nullptr;
    if (!root) {
        clear();
        mirroring_ = false;
        return;
    }
    QTreeWidgetItem* rootItem = topLevelItemCount() == 1 ? topLevelItem(0) : nullptr;
    if (!rootItem || nodeOf(rootItem) != root) {
        clear();
        rootItem = new QTreeWidgetItem(this);
        rootItem->setData(0, kNodeRole, QVariant::fromValue(const_cast<TreeNode*>(root)));
    }
    syncItem(rootItem, root);
    QTreeWidgetItem* selected = itemOf(tree->Selected);
    if (selected) {
        setCurrentItem(selected);
        scrollToItem(selected);
    } else {
        clearSelection();
        setCurrentItem(nullptr);
    }
    mirroring_ = false;
}

void DocTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (item) {
            setCurrentItem(item);
            menuArmed_ = true;
        }
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void DocTreeView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        if (menuArmed_ && item) {
            menuArmed_ = false;
            TreeNode* node = nodeOf(item);
            const QPoint global = event->globalPosition().toPoint();
            emit nodeClicked(node);
            emit contextMenuRequested(node, global);
        }
        menuArmed_ = false;
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && item && item == currentItem()) emit nodeClicked(nodeOf(item));
}

void DocTreeView::keyReleaseEvent(QKeyEvent* event) {
    QTreeWidget::keyReleaseEvent(event);
    if (event->isAutoRepeat()) return;
    QTreeWidgetItem* item = currentItem();
    TreeNode* node = nodeOf(item);
    if (node && node->Parent)
        emit nodeClicked(node);
    else
        emit clearViewerRequested();
}

void DocTreeView::enterEvent(QEnterEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QTreeWidget::enterEvent(event);
}

// ---- drops of dragged thumbnails ----

TreeNode* DocTreeView::dropTarget(const QDropEvent* event) const {
    if (!dropRule_ || !event->mimeData()->hasFormat(ThumbnailStrip::kPageDragMime)) return nullptr;
    TreeNode* node = nodeOf(itemAt(event->position().toPoint()));
    return node && dropRule_(node) ? node : nullptr;
}

void DocTreeView::setDropHighlight(QTreeWidgetItem* item) {
    if (item == dropHighlight_) return;
    if (dropHighlight_ != nullptr) {
        dropHighlight_->setData(0, Qt::BackgroundRole, QVariant());
        dropHighlight_->setData(0, Qt::ForegroundRole, QVariant());
    }
    dropHighlight_ = item;
    if (item != nullptr) {
        item->setBackground(0, QColor(255, 214, 102));
        item->setForeground(0, Qt::black);
    }
}

void DocTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // The drag is taken in so that each node it passes can say yes or no;
    // the node under the pointer decides (dragMoveEvent).
    if (dropRule_ && event->mimeData()->hasFormat(ThumbnailStrip::kPageDragMime))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DocTreeView::dragMoveEvent(QDragMoveEvent* event) {
    // A valid target is highlighted; elsewhere the drop is refused (the
    // pointer shows the no-drop sign).
    TreeNode* node = dropTarget(event);
    setDropHighlight(node ? itemOf(node) : nullptr);
    if (node)
        event->acceptProposedAction();
    else
        event->ignore();
}

void DocTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropHighlight(nullptr);
    QTreeWidget::dragLeaveEvent(event);
}

void DocTreeView::dropEvent(QDropEvent* event) {
    setDropHighlight(nullptr);
    TreeNode* node = dropTarget(event);
    if (!node) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit pagesDropped(node);
}

}  // namespace qs::ui
