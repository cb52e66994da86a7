// Applying the language file to a form: the values each component takes
// from the file, as data the window applies to its widgets.
//
// Keys of the section, for a form named F:
//   F.FormTitle        caption of a dialog form (not of the control itself)
//   F.C                text of component C (caption or hint, by kind)
//   F.LV_n             caption of column n (0 = first) of list view LV
//   F.RG_n             text of item n (0 = first) of radio group RG
//
// A key missing from the section leaves the component's own text: a
// language file that lacks a key must never blank a caption in front of the
// operator. Components of other kinds are left alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/lookup_message.h"

namespace qs {

enum class ComponentKind {
    PushButton,       // caption
    BitmapButton,     // hint (shown as a balloon tip when the mouse enters)
    MenuItem,         // caption, only when the key exists
    CheckBox,         // caption
    Label,            // caption
    GroupBox,         // caption
    RadioGroup,       // caption, items from the "_n" keys
    MenuSpeedButton,  // hint
    ListView,         // column captions from the "_n" keys
    Other,            // left alone
};

struct FormComponent {
    std::string name;
    ComponentKind kind = ComponentKind::Other;
    int itemCount = 0;  // columns of a list view, items of a radio group
};

// A form as the language file sees it: its component name and the
// components it owns, in the form's order.
struct FormDescription {
    std::string name;     // "VT_QORVAScanX" for the control itself
    bool dialog = false;  // dialogs take a title from "FormTitle"
    std::vector<FormComponent> components;
};

// What one component takes. Unset fields leave the widget as it is.
struct ComponentTexts {
    std::string name;
    ComponentKind kind = ComponentKind::Other;
    std::optional<std::string> caption;
    std::optional<std::string> hint;
    // Column captions or radio items, in order; unset where the key is missing.
    std::vector<std::optional<std::string>> items;
};

struct FormTexts {
    std::optional<std::string> title;  // dialogs only
    std::vector<ComponentTexts> components;

    // The entry of a component; nullptr when the form has none of that name.
    const ComponentTexts* Find(std::string_view name) const;
};

// Remembers `file` and the section of `language` in `texts` (from then on
// lookups use them) and returns the values for the form's components.
FormTexts ApplyTexts(LanguageTexts& texts, const std::filesystem::path& file, std::string_view language,
                     const FormDescription& form);

// The values for the form from the file already set in `texts`.
FormTexts FormTextsOf(const LanguageTexts& texts, const FormDescription& form);

}  // namespace qs
