/*
 * Draws a group box with two link labels above a multi-select list and turns clicks into signals,
 * without changing the attachments itself. The owner pushes the names and the add permission in
 * through setEntries. That stored permission and the list's selection then decide whether the
 * remove link is enabled. Both links start disabled.
 */
#include "ui/attach_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace qs::ui {

namespace {

QLabel* link(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(QString("<a href=\"%1\">%2</a>").arg(name, text), parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

}  // namespace

AttachPanel::AttachPanel(QWidget* parent) : QGroupBox("PDF檔", parent) {
    setObjectName("AttFileGB");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* header = new QHBoxLayout;
    add_ = link("加入", "AddAttFileLB", this);
    remove_ = link("移除", "DelAttFileLB", this);
    header->addWidget(add_);
    header->addWidget(remove_);
    header->addStretch(1);
    layout->addLayout(header);
    list_ = new QListWidget(this);
    list_->setObjectName("AttListBox");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setMaximumHeight(80);
    layout->addWidget(list_);
    add_->setEnabled(false);
    remove_->setEnabled(false);

    // The label's enabled state is checked again here, so an activation that still arrives for a
    // disabled link emits nothing.
    connect(add_, &QLabel::linkActivated, this, [this](const QString&) {
        if (add_->isEnabled()) emit addRequested();
    });
    connect(remove_, &QLabel::linkActivated, this, [this](const QString&) {
        if (remove_->isEnabled()) emit removeRequested(selectedNames());
    });
    connect(list_, &QListWidget::itemSelectionChanged, this, &AttachPanel::updateRemove);
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit openRequested(item->text()); });
}

void AttachPanel::setEntries(const QStringList& names, bool addEnabled) {
    addEnabled_ = addEnabled;
    QStringList current;
    for (int i = 0; i < list_->count(); ++i) current << list_->item(i)->text();
    // clear() drops the selection, so the list is refilled only when the names differ and a plain
    // refresh keeps what the operator selected.
    if (current != names) {
        list_->clear();
        list_->addItems(names);
    }
    add_->setEnabled(addEnabled);
    updateRemove();
}

QStringList AttachPanel::selectedNames() const {
    QStringList names;
    // Goes by row, so the names come in list order, whatever order they were selected in.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->isSelected()) names << list_->item(i)->text();
    return names;
}

void AttachPanel::updateRemove() {
    remove_->setEnabled(addEnabled_ && !list_->selectedItems().isEmpty());
}

}  // namespace qs::ui
