// The document tree on screen: mirrors the DocTree model (labels, the eight
// image roles, expansion, the selected node) and turns the operator's mouse
// and keyboard into selections:
//   - a left click applies the selection;
//   - a right-button press selects the node under the pointer and arms the
//     context menu; the release over a node, when armed, applies the
//     selection and asks for the menu at the pointer;
//   - releasing a key applies the selection when the selected node has a
//     parent, else asks to clear the viewer;
//   - the tree takes the keyboard focus when the pointer enters it.
// Read-only, no expand buttons, no root lines, the item under the pointer is
// highlighted, and the selection stays visible without the focus.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <array>
#include <functional>

#include "store/doc_tree.h"

namespace qs::ui {

class DocTreeView : public QTreeWidget {
    Q_OBJECT
  public:
    explicit DocTreeView(QWidget* parent = nullptr);

    // Brings the items in line with the model: labels, images, expansion
    // and the selected node. Items whose node is unchanged are kept.
    void mirror(const DocTree* tree);

    TreeNode* nodeOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* itemOf(const TreeNode* node) const;
    bool menuArmed() const { return menuArmed_; }

    // Whether dragged thumbnails may be dropped on a node (the window asks
    // the DocTree model); null: no drops.
    void setDropRule(std::function<bool(const TreeNode*)> rule) { dropRule_ = std::move(rule); }

    // The item highlighted as the target of a drag passing over it (null: none).
    QTreeWidgetItem* dropHighlight() const { return dropHighlight_; }

    // The picture of image index 0 … 9 (3 and 6 are not used: empty).
    static const QIcon& ImageOf(int index);

  signals:
    void nodeClicked(qs::TreeNode* node);
    void contextMenuRequested(qs::TreeNode* node, const QPoint& globalPos);
    void clearViewerRequested();
    // Thumbnails dropped on a node the drop rule accepted.
    void pagesDropped(qs::TreeNode* node);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    TreeNode* dropTarget(const QDropEvent* event) const;
    void setDropHighlight(QTreeWidgetItem* item);
    QTreeWidgetItem* dropHighlight_ = nullptr;
    std::function<bool(const TreeNode*)> dropRule_;
    void syncChildren(QTreeWidgetItem* parentItem, const TreeNode* parentNode);
    void syncItem(QTreeWidgetItem* item, const TreeNode* node);

    bool menuArmed_ = false;
    bool mirroring_ = false;
};

}  // namespace qs::ui

Q_DECLARE_METATYPE(qs::TreeNode*)
