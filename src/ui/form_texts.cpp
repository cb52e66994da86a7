/*
 * Walks the component texts and finds each target by its Qt object name, then writes through
 * whichever setter its widget class offers. ApplyFormTexts drives the two helpers in a fixed
 * order: hint, caption, then numbered items. Names that match no object are passed over.
 */
#include "ui/form_texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "ui/qt_convert.h"

namespace qs::ui {

namespace {

void applyHint(QObject* o, const std::string& hint) {
    if (auto* w = qobject_cast<QWidget*>(o)) {
        w->setProperty("hint", Q(hint));
        w->setToolTip(Q(hint));
        w->setAccessibleName(Q(hint));
        // A tool button drawn without a picture shows its hint as its text.
        if (auto* b = qobject_cast<QToolButton*>(w); b && b->icon().isNull()) b->setText(Q(hint));
    } else if (auto* a = qobject_cast<QAction*>(o)) {
        a->setToolTip(Q(hint));
    }
}

void applyCaption(QObject* o, const std::string& caption) {
    if (auto* box = qobject_cast<QGroupBox*>(o))
        box->setTitle(Q(caption));
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(Q(caption));
    else if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(Q(caption));
    else if (auto* a = qobject_cast<QAction*>(o))
        a->setText(Q(caption));
}

}  // namespace

void ApplyFormTexts(QWidget* form, const FormTexts& texts) {
    if (texts.title) form->setWindowTitle(Q(*texts.title));
    for (const ComponentTexts& c : texts.components) {
        // findChild searches descendants only, so the form's own name has to be compared first.
        QObject* o = form->objectName() == Q(c.name) ? form : form->findChild<QObject*>(Q(c.name));
        if (o == nullptr) continue;
        // The hint goes first so that a caption, when present, replaces the hint text put on a
        // tool button without a picture.
        if (c.hint) applyHint(o, *c.hint);
        if (c.caption) applyCaption(o, *c.caption);
        // An empty entry still counts, so later items keep their index. Outside a list view the
        // index is a zero-based suffix: item 1 of a component named Group goes to the button
        // Group_1.
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            if (!c.items[i]) continue;
            if (auto* view = qobject_cast<QTreeWidget*>(o)) {
                if (static_cast<int>(i) < view->columnCount())
                    view->headerItem()->setText(static_cast<int>(i), Q(*c.items[i]));
            } else if (auto* r = form->findChild<QAbstractButton*>(QString("%1_%2").arg(Q(c.name)).arg(i))) {
                r->setText(Q(*c.items[i]));
            }
        }
    }
}

}  // namespace qs::ui
