// The control's own form as the language file sees it: the form name
// "VT_QORVAScanX" and its components with their kinds, in the form's order.
// The window applies the resulting texts to its widgets.
#pragma once

#include "settings/apply_texts.h"

namespace qs {

inline constexpr const char* kControlFormName = "VT_QORVAScanX";

const FormDescription& ControlFormDescription();

}  // namespace qs
