// The window's part of classification, editing and import: the tree's menu
// (PopupMenu1) and the thumbnail strip's menu (PopupMenu6) with their
// rules, the form picker, dragging thumbnails onto form nodes and onto each
// other, the attachment panel and the credit-volume choice.
#include <QAction>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>

#include "classify/doc_list_model.h"
#include "classify/menu_rules.h"
#include "control/scan_commands.h"
#include "imaging/deskew.h"
#include "ui/attach_panel.h"
#include "ui/control_window.h"
#include "ui/doc_list_form.h"
#include "ui/doc_tree_view.h"
#include "ui/qt_convert.h"
#include "ui/thumbnail_strip.h"

namespace qs::ui {

namespace {

// The item is owned by the menu and starts hidden until a prepare method applies its state. The
// object name is what menuAction searches for and what menuCaption looks up in the language file.
// The "key" property keeps the built-in text, because setText later replaces the visible one.
QAction* addItem(QMenu* menu, const char* name, const char* text) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(name);
    a->setProperty("key", QString::fromUtf8(text));
    a->setVisible(false);
    return a;
}

// menuAction gives null for a name it does not find, and such an item is skipped.
void apply(QAction* action, const MenuItemState& state) {
    if (!action) return;
    action->setVisible(state.visible);
    action->setEnabled(state.enabled);
}

}  // namespace

// The number travels as decimal text, so thumbnail 12 becomes the bytes "12". The caller owns the
// object until QDrag::setMimeData takes it over.
QMimeData* ControlWindow::PageDragData(int n) {
    auto* data = new QMimeData;
    data->setData(ThumbnailStrip::kPageDragMime, QByteArray::number(n));
    return data;
}

// Searches both menus by object name and returns null when nothing matches. popupMenu6_ is null
// until buildEditing has made it, hence the check inside the loop.
QAction* ControlWindow::menuAction(const QString& name) const {
    for (QMenu* menu : {popupMenu1_, popupMenu6_})
        if (menu)
            for (QAction* a : menu->actions())
                if (a->objectName() == name) return a;
    return nullptr;
}

// Needs popupMenu1_, strip_, tree_ and attachPanel_ to exist already, and makes popupMenu6_
// itself. It must run once per window, as a second run would add the items and connect the signals
// again.
void ControlWindow::buildEditing() {
    // The tree's menu: its items in order, with separators between groups.
    QAction* pm101 = addItem(popupMenu1_, "PM101", kPM101Text);
    popupMenu1_->addSeparator();
    QAction* pm102 = addItem(popupMenu1_, "PM102", kPM102Text);
    QAction* pm111 = addItem(popupMenu1_, "PM111", kPM111Text);
    popupMenu1_->addSeparator();
    QAction* pm103 = addItem(popupMenu1_, "PM103", kPM103Text);
    QAction* pm104 = addItem(popupMenu1_, "PM104", kPM104Text);
    popupMenu1_->addSeparator();
    QAction* pm108 = addItem(popupMenu1_, "PM108", kPM108Text);

    popupMenu6_ = new QMenu(strip_);
    popupMenu6_->setObjectName("PopupMenu6");
    QAction* pm601 = addItem(popupMenu6_, "PM601", kPM601Text);
    QAction* pm602 = addItem(popupMenu6_, "PM602", kPM602Text);
    addItem(popupMenu6_, "PM603", kPM603Text);
    QAction* pm604 = addItem(popupMenu6_, "PM604", kPM604Text);
    QAction* pm605 = addItem(popupMenu6_, "PM605", kPM605Text);

    // These read the viewer when an item is triggered, not when the menus are built, because
    // viewer_ stays null until the start-up has opened the store. Without a viewer they give an
    // empty list and an empty path.
    auto selectedPages = [this] { return viewer_ ? viewer_->FSelectedPages : Control::PageList{}; };
    auto shownPage = [this] { return viewer_ ? viewer_->ISB1().File : std::filesystem::path(); };
    // Wraps a command so that it runs under runCommand and the tree is redrawn afterwards. If the
    // command throws, afterTreeChange is not reached. The returned closure holds its own copy of
    // the command, so it outlives buildEditing.
    auto simple = [this](std::function<void()> command) {
        return [this, command] {
            runCommand([this, command] {
                command();
                afterTreeChange();
            });
        };
    };
    connect(pm101, &QAction::triggered, this, simple([this] { control_->PM101Click(); }));
    connect(pm102, &QAction::triggered, this, simple([this] { control_->PM102Click(); }));
    connect(pm111, &QAction::triggered, this, simple([this] { control_->PM111Click(); }));
    connect(pm103, &QAction::triggered, this, simple([this] { qs::PM103Click(*control_); }));
    connect(pm104, &QAction::triggered, this, simple([this] { control_->PM104Click(); }));
    connect(pm108, &QAction::triggered, this, [this, shownPage] {
        // Taken before the picker opens, so the command works on the page that was shown at the
        // click.
        const auto shown = shownPage();
        pickerCommand(
            [this, shown](const Control::FormPickerDialog& pick) { control_->PM108Click(shown, pick); });
    });
    connect(pm601, &QAction::triggered, this, [this, selectedPages, shownPage] {
        // Both are copies made at the click. The picker and the command can then change the
        // viewer's selection without altering the list being worked on.
        const auto pages = selectedPages();
        const auto shown = shownPage();
        pickerCommand([this, pages, shown](const Control::FormPickerDialog& pick) {
            control_->PM601Click(pages, shown, pick);
        });
    });
    connect(pm602, &QAction::triggered, this, [this, selectedPages, simple] {
        const auto pages = selectedPages();
        // The page list is known only at the click, so the wrapper is built here and the trailing
        // call runs it at once.
        simple([this, pages] { control_->PM602Click(pages); })();
    });
    connect(pm605, &QAction::triggered, this, [this, selectedPages, simple] {
        const auto pages = selectedPages();
        simple([this, pages] { control_->PM605Click(pages); })();
    });
    // Unlike the items above, this one works on the viewer model instead of the Control, and it
    // ends in drawViewer instead of afterTreeChange.
    connect(pm604, &QAction::triggered, this, [this] {
        runCommand([this] {
            if (!viewer_) return;
            viewer_->DeskewSelectedPages(TDeskewTransform());
            strip_->setProperty("generation", -1);
            drawViewer();
        });
    });

    // Delete on a node or on the picked thumbnails (see deleteKey).
    tree_->installEventFilter(this);
    strip_->installEventFilter(this);

    connect(strip_, &ThumbnailStrip::contextMenuRequested, this, &ControlWindow::showThumbMenu);
    connect(strip_, &ThumbnailStrip::dragStarted, this, &ControlWindow::startPageDrag);
    connect(strip_, &ThumbnailStrip::thumbnailDropped, this, &ControlWindow::dropThumbnail);
    // Asked with the state at that moment: no node accepts a drop without a tree, a viewer and at
    // least one selected page. Beyond that the tree decides from the node and the shown page's
    // file.
    tree_->setDropRule([this](const TreeNode* node) {
        const Session& s = control_->session();
        if (!s.tree || !viewer_ || viewer_->FSelectedPages.empty()) return false;
        return s.tree->AcceptsDrop(node, true, viewer_->ISB1().File);
    });
    connect(tree_, &DocTreeView::pagesDropped, this, &ControlWindow::dropPagesOnNode);

    connect(attachPanel_, &AttachPanel::addRequested, this,
            [this] { runCommand([this] { control_->AddAttFileLBClick(); }); });
    connect(attachPanel_, &AttachPanel::removeRequested, this, [this](const QStringList& names) {
        // Converted before runCommand, so the command holds its own strings and does not depend on
        // the signal's argument.
        std::vector<std::string> list;
        for (const QString& n : names) list.push_back(S(n));
        runCommand([this, list] { control_->DelAttFileLBClick(list); });
    });
    connect(attachPanel_, &AttachPanel::openRequested, this, [this](const QString& name) {
        runCommand([this, name] { control_->AttListBoxDblClick(S(name)); });
    });
    // Button 0 sends the lookup of "是" and button 1 that of "否", the same texts applyEditingView
    // compares with. The signal is clicked, not toggled, because setChecked in applyEditingView
    // would emit toggled and run the command during a redraw.
    for (int i = 0; i < 2; ++i)
        if (QRadioButton* r = creditItems_[static_cast<size_t>(i)])
            connect(r, &QRadioButton::clicked, this, [this, i] {
                runCommand([this, i] { control_->AddCredit1RGClick(control_->L(i == 0 ? "是" : "否")); });
            });
}

// Delete on a node or on the picked thumbnails runs the same delete command
// as the menus (with its question), where the menu offers it.
void ControlWindow::deleteKey(bool onTree) {
    if (commandRunning_ || !viewer_) return;
    // The key can arrive without the menu having been opened, so the item states are worked out
    // now. Otherwise the check below would read the hidden state from addItem or the state of an
    // earlier opening.
    if (onTree)
        prepareTreeMenu();
    else
        prepareThumbMenu();
    QAction* item = menuAction(onTree ? "PM101" : "PM605");
    if (item && item->isVisible() && item->isEnabled()) item->trigger();
}

// Hands the command a callback that shows the picker for a model and returns true only when the
// dialog is accepted. The dialog lives on the stack and the choice stays in the caller's model,
// which must last until exec returns. afterTreeChange also runs when the operator cancels,
// provided the command returns normally.
void ControlWindow::pickerCommand(const std::function<void(const Control::FormPickerDialog&)>& command) {
    runCommand([this, command] {
        command([this](TDocListModel& model) {
            TDocListForm form(
                model, [this](const std::string& text) { op_->message(control_->L(text)); }, this);
            const Session& s = control_->session();
            // Must come before exec, which blocks until the dialog closes. Without session texts
            // the form keeps its built-in captions.
            if (s.texts.IsSet()) form.applyTexts(FormTextsOf(s.texts, DocListFormDescription()));
            return form.exec() == QDialog::Accepted;
        });
        afterTreeChange();
    });
}

// A menu item's caption: the language file's for the item when it has one,
// else the item's own text through the message lookup.
QString ControlWindow::menuCaption(const QAction* item) const {
    if (const ComponentTexts* t = control_->view().texts.Find(S(item->objectName())); t && t->caption)
        return Q(*t->caption);
    // Starts from the "key" property and not from text(), which may already hold a translated
    // caption from an earlier opening.
    return Q(control_->L(S(item->property("key").toString())));
}

void ControlWindow::prepareTreeMenu() {
    // The Control decides the rules from its current state; the window only copies visible and
    // enabled onto the actions.
    const TreeMenuState m = control_->PopupMenu1Popup();
    apply(menuAction("PM101"), m.PM101);
    apply(menuAction("PM102"), m.PM102);
    apply(menuAction("PM111"), m.PM111);
    apply(menuAction("PM103"), m.PM103);
    apply(menuAction("PM104"), m.PM104);
    apply(menuAction("PM108"), m.PM108);
    // Separators carry neither an object name nor a key, so they are left out of the caption
    // lookup.
    for (QAction* a : popupMenu1_->actions())
        if (!a->isSeparator()) a->setText(menuCaption(a));
}

void ControlWindow::prepareThumbMenu() {
    const ThumbMenuState m =
        control_->PopupMenu6Popup(viewer_ ? viewer_->FSelectedPages : Control::PageList{});
    apply(menuAction("PM601"), m.PM601);
    apply(menuAction("PM602"), m.PM602);
    apply(menuAction("PM603"), m.PM603);
    apply(menuAction("PM604"), m.PM604);
    apply(menuAction("PM605"), m.PM605);
    // This menu has no separators, so every action gets a caption. If one is added, it needs the
    // same test as in prepareTreeMenu.
    for (QAction* a : popupMenu6_->actions()) a->setText(menuCaption(a));
}

// The thumbnail's number is ignored, since the menu acts on the selected pages. It opens only with
// a viewer and a current case. popup returns at once, so a chosen command runs after this method
// has ended.
void ControlWindow::showThumbMenu(int, const QPoint& global) {
    if (!viewer_ || !control_->session().tree || control_->session().tree->Current.FCurCaseID.empty()) return;
    prepareThumbMenu();
    popupMenu6_->popup(global);
}

void ControlWindow::startPageDrag(int n) {
    // ThumbStartsDrag has to be asked before the payload is made, which carries the viewer's
    // FCurThumb and not n.
    if (!viewer_ || commandRunning_ || !viewer_->ThumbStartsDrag(n)) return;
    auto* drag = new QDrag(strip_);
    drag->setMimeData(PageDragData(viewer_->FCurThumb));
    // The picked thumbnails travel under the pointer.
    std::vector<int> picked;
    // Thumbnails are numbered from 1: a strip of three is asked for 1, 2 and 3.
    for (int i = 1; i <= strip_->count(); ++i)
        if (strip_->marked(i)) picked.push_back(i);
    // With nothing marked, the current thumbnail provides the picture.
    if (picked.empty()) picked.push_back(viewer_->FCurThumb);
    const QPixmap picture = strip_->dragPixmap(picked);
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        // The pointer holds the picture at its middle, 12 pixels below the top; for a width of 200
        // that is (100, 12).
        drag->setHotSpot(QPoint(picture.width() / 2, 12));
    }
    // Returns only when the drag has ended, so the drop handlers below can run before it does.
    drag->exec(Qt::MoveAction);
}

void ControlWindow::dropPagesOnNode(TreeNode* node) {
    if (!viewer_) return;
    // The drop moves the viewer's selection, not the number in the MIME data. It is copied because
    // the command may change the selection.
    const Control::PageList pages = viewer_->FSelectedPages;
    runCommand([this, node, pages] {
        control_->TreeView1DragDrop(node, pages);
        afterTreeChange();
    });
}

void ControlWindow::dropThumbnail(int from, int to) {
    if (!viewer_) return;
    const auto& thumbs = viewer_->Thumbs;
    // Positions count from 1. With five thumbnails, 5 maps to index 4, while 0 and 6 are refused.
    if (from < 1 || to < 1 || from > static_cast<int>(thumbs.size()) || to > static_cast<int>(thumbs.size()))
        return;
    // The files are copied out first, as the command may rebuild the list that thumbs refers to.
    const auto dragged = thumbs[static_cast<size_t>(from - 1)].File;
    const auto target = thumbs[static_cast<size_t>(to - 1)].File;
    runCommand([this, dragged, target] {
        control_->ThumbnailDragDrop(dragged, target);
        afterTreeChange();
    });
}

void ControlWindow::applyEditingView() {
    const DocTree* tree = control_->session().tree.get();
    if (!tree) return;
    QStringList names;
    for (const std::string& f : tree->Panel.AttachList) names << Q(f);
    attachPanel_->setEntries(names, tree->Panel.AttachAddEnabled);
    const std::string& answer = tree->Panel.CreditChoiceText;
    for (int i = 0; i < 2; ++i)
        if (QRadioButton* r = creditItems_[static_cast<size_t>(i)]) {
            // An empty answer turns both buttons off, whatever the lookup returns.
            const bool on = !answer.empty() && answer == control_->L(i == 0 ? "是" : "否");
            if (r->isChecked() != on) {
                // An exclusive button that is checked cannot be unchecked by setChecked(false).
                // When the answer goes from "是" to empty, button 0 would stay on without this
                // switch.
                r->setAutoExclusive(false);
                r->setChecked(on);
                r->setAutoExclusive(true);
            }
        }
}

}  // namespace qs::ui
