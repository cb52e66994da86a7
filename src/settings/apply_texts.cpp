/*
 * Turns a form's component list into the captions, hints and item texts that one language section
 * holds for it, without touching a widget. ApplyTexts first points the shared LanguageTexts at a
 * file and section, then FormTextsOf looks up each key there; a failed lookup stays an unset
 * optional. The results keep the form's order.
 */
#include "settings/apply_texts.h"

namespace qs {

// Names compare exactly, letter case included. The pointer leads into components, so it holds only
// while that vector is neither changed nor destroyed.
const ComponentTexts* FormTexts::Find(std::string_view name) const {
    for (const ComponentTexts& c : components)
        if (c.name == name) return &c;
    return nullptr;
}

FormTexts FormTextsOf(const LanguageTexts& texts, const FormDescription& form) {
    const std::string prefix = form.name + ".";
    auto text = [&](const std::string& key) { return texts.Value(prefix + key); };
    auto items = [&](const FormComponent& c) {
        std::vector<std::optional<std::string>> out;
        // A radio group RG with itemCount 2 on form F asks for F.RG_0 and F.RG_1. A missing key
        // still pushes an unset entry, which keeps the later items at their own index.
        for (int n = 0; n < c.itemCount; ++n) out.push_back(text(c.name + "_" + std::to_string(n)));
        return out;
    };

    FormTexts result;
    if (form.dialog) result.title = text("FormTitle");
    for (const FormComponent& c : form.components) {
        ComponentTexts t{c.name, c.kind, std::nullopt, std::nullopt, {}};
        switch (c.kind) {
            case ComponentKind::PushButton:
            case ComponentKind::CheckBox:
            case ComponentKind::Label:
            case ComponentKind::GroupBox:
                t.caption = text(c.name);
                break;
            case ComponentKind::RadioGroup:
                t.caption = text(c.name);
                t.items = items(c);
                break;
            case ComponentKind::BitmapButton:
            case ComponentKind::MenuSpeedButton:
                t.hint = text(c.name);
                break;
            case ComponentKind::MenuItem:
                t.caption = text(c.name);
                break;
            case ComponentKind::ListView:
                t.items = items(c);
                break;
            case ComponentKind::Other:
                // Continues the for loop, not the switch, so the push_back below is skipped and
                // Find gives nullptr for such a component.
                continue;
        }
        result.components.push_back(std::move(t));
    }
    return result;
}

FormTexts ApplyTexts(LanguageTexts& texts, const std::filesystem::path& file, std::string_view language,
                     const FormDescription& form) {
    texts.SetFile(file, language);
    return FormTextsOf(texts, form);
}

}  // namespace qs
