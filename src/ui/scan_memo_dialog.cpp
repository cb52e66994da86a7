/*
 * Lets the operator build a memo by typing and by picking ready phrases from a tree. The text box
 * holds the current memo; the model gets a copy of it only when a phrase is added, appends the
 * phrase, and its text is written back to the box. The caller reads the result from the box after
 * the dialog is accepted.
 */
#include "ui/scan_memo_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/qt_convert.h"

namespace qs::ui {

namespace {

std::vector<MemoPhraseGroup> toGroups(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& in) {
    std::vector<MemoPhraseGroup> out;
    for (const auto& [name, phrases] : in) out.push_back({name, phrases});
    return out;
}

}  // namespace

ScanMemoDialog::ScanMemoDialog(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& phraseGroups,
    const std::string& memo, QWidget* parent)
    : QDialog(parent), model_(toGroups(phraseGroups), {}) {
    setObjectName("ScanMemoDlg");
    setWindowTitle(QStringLiteral("掃描備註"));
    model_.SetText(memo);

    phrases_ = new QTreeWidget(this);
    phrases_->setObjectName("MemoPhrases");
    phrases_->setHeaderHidden(true);
    for (std::size_t g = 0; g < model_.Groups().size(); ++g) {
        auto* group = new QTreeWidgetItem(phrases_, {Q(model_.Groups()[g].typeName)});
        for (std::size_t p = 0; p < model_.Groups()[g].phrases.size(); ++p) {
            auto* item = new QTreeWidgetItem(group, {Q(model_.Groups()[g].phrases[p])});
            // The item carries its group and phrase index, so that addSelectedPhrase can name the
            // phrase to the model without comparing texts. Group rows carry none.
            item->setData(0, Qt::UserRole, static_cast<int>(g));
            item->setData(0, Qt::UserRole + 1, static_cast<int>(p));
        }
        group->setExpanded(true);
    }
    connect(phrases_, &QTreeWidget::itemDoubleClicked, this, [this] { addSelectedPhrase(); });

    text_ = new QPlainTextEdit(this);
    text_->setObjectName("MemoText");
    text_->setPlainText(Q(model_.Text()));

    auto* add = new QPushButton(QStringLiteral("加入 >>"), this);
    add->setObjectName("AddPhraseBt");
    connect(add, &QPushButton::clicked, this, [this] { addSelectedPhrase(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(phrases_, 2);
    row->addWidget(add);
    row->addWidget(text_, 3);
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("片語 (雙擊加入)"), this));
    root->addLayout(row);
    root->addWidget(buttons);
    resize(640, 360);
}

void ScanMemoDialog::addSelectedPhrase() {
    QTreeWidgetItem* item = phrases_->currentItem();
    // A row without a parent is a type name, not a phrase; it has no indices and adds nothing.
    if (!item || !item->parent()) return;
    // Typed changes live only in the text box. Without this copy the phrase would go onto the
    // model's older text, and writing that back would wipe out what was typed.
    model_.SetText(S(text_->toPlainText()));
    model_.AddPhrase(static_cast<std::size_t>(item->data(0, Qt::UserRole).toInt()),
                     static_cast<std::size_t>(item->data(0, Qt::UserRole + 1).toInt()));
    text_->setPlainText(Q(model_.Text()));
}

// Reads the box and not the model, which lacks anything typed since the last added phrase.
std::string ScanMemoDialog::Memo() const {
    return S(text_->toPlainText());
}

}  // namespace qs::ui
