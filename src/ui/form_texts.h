// Applies the language file's texts of a form to its widgets, found by
// object name: the dialog's title, captions of buttons, check boxes, labels
// and group boxes, the items of a radio group (radio buttons named
// "<group>_<n>"), the column captions of a list view (a QTreeWidget), hints
// as tool tips, and captions of menu items (QActions). A value the file
// lacks leaves the widget's own text.
#pragma once

#include <QWidget>

#include "settings/apply_texts.h"

namespace qs::ui {

void ApplyFormTexts(QWidget* form, const FormTexts& texts);

}  // namespace qs::ui
