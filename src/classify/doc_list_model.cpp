/*
 * Keeps the offered forms as joined entries and derives the shown rows from them. Filling appends
 * to both; a new search text rebuilds the rows from the entries and sorts them, which drops the
 * selection, while sorting alone carries it over by FormID. Confirming reads the selection and the
 * custom box without changing either.
 */
#include "classify/doc_list_model.h"

#include <algorithm>
#include <cctype>

#include "store/store_ops.h"
#include "support/text.h"

namespace qs {

// Bytes are compared unsigned, so those above 127 sort after ASCII whatever the sign of char. When
// one text begins the other, the shorter comes first: "ab" against "ABC" gives -1.
int CompareTextIgnoringAsciiCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(AsciiUpper(a[i]));
        const unsigned char y = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The new row is neither filtered nor sorted; that waits for the next SetSearchText or SortBy.
void TDocListModel::AddEntry(const std::string& formId, const std::string& description) {
    entries_.push_back(formId + kPickerEntrySeparator + description);
    rows_.push_back({formId, description});
}

void TDocListModel::SetSearchText(const std::string& text) {
    search_ = text;
    std::transform(search_.begin(), search_.end(), search_.begin(), AsciiUpper);
    rebuild();
}

void TDocListModel::rebuild() {
    rows_.clear();
    SelectedRow = -1;
    const std::string sep = kPickerEntrySeparator;
    for (const std::string& e : entries_) {
        if (!search_.empty() && e.find(search_) == std::string::npos) continue;
        // Cuts at the first separator, so a later one stays in the description.
        const std::size_t at = e.find(sep);
        rows_.push_back(
            {e.substr(0, at), at == std::string::npos ? std::string() : e.substr(at + sep.size())});
    }
    sortColumn_ = 0;
    SortBy(0);
}

void TDocListModel::SortBy(int column) {
    sortColumn_ = column == 1 ? 1 : 0;
    // The pick is remembered by FormID because row numbers change with the sort; when called from
    // rebuild() it is empty.
    const std::string picked = PickedFormID();
    std::stable_sort(rows_.begin(), rows_.end(), [this](const PickerRow& a, const PickerRow& b) {
        return sortColumn_ == 1 ? CompareTextIgnoringAsciiCase(a.description, b.description) < 0
                                : CompareTextIgnoringAsciiCase(a.formId, b.formId) < 0;
    });
    SelectedRow = -1;
    if (!picked.empty()) SelectFormID(picked);
}

bool TDocListModel::SelectFormID(const std::string& formId) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].formId == formId) {
            SelectedRow = static_cast<int>(i);
            return true;
        }
    SelectedRow = -1;
    return false;
}

bool TDocListModel::Confirm(std::string& message) const {
    if (SelectedRow >= 0 && SelectedRow < static_cast<int>(rows_.size())) return true;
    // A check left in a hidden box does not count.
    if (CustomBoxVisible && CustomChecked) return true;
    message = kNothingPickedMessage;
    return false;
}

std::string TDocListModel::PickedFormID() const {
    if (SelectedRow < 0 || SelectedRow >= static_cast<int>(rows_.size())) return {};
    return rows_[SelectedRow].formId;
}

void FillFormPicker(TDocListModel& model, const StoreOps& store, const std::string& shownFormId) {
    const RefTable& forms = store.Tables().FORM_INF_List;
    // Table rows count from 1.
    for (std::size_t row = 1; row <= forms.RowCount(); ++row) {
        const std::string formId = forms.Field("T1.FORM_ID", row);
        if (formId.empty() || formId == shownFormId) continue;
        if (!store.FormSelectable(formId) || !store.IsValidFormID(formId, false)) continue;
        model.AddEntry(formId, forms.Field("T1.FORM_DESC", row));
    }
}

}  // namespace qs
