// The form picker ("歸類畫面") as a model: the entries offered, the search box,
// the shown rows with their sorting, the custom-document box and the rule
// that decides when OK may close the picker. The Qt dialog only draws it.
#pragma once

#include <string>
#include <vector>

namespace qs {

class StoreOps;

inline constexpr char kPickerEntrySeparator[] = "#@#";
inline constexpr char kPickerCaption[] = "歸類畫面";
inline constexpr char kNothingPickedMessage[] = "尚未選擇歸檔文件";

struct PickerRow {
    std::string formId;
    std::string description;
};

class TDocListModel {
  public:
    // Entries as the caller offers them, in table order.
    void AddEntry(const std::string& formId, const std::string& description);
    const std::vector<std::string>& Entries() const { return entries_; }

    // CheckBox1 "歸類為自訂文件": shown only when the picker is opened from the tree.
    bool CustomBoxVisible = false;
    bool CustomChecked = false;

    // Edit1: typed letters become upper case; each change filters the rows
    // again (an entry is shown when its text contains the search text) and
    // sorts them by FormID.
    void SetSearchText(const std::string& text);
    const std::string& SearchText() const { return search_; }

    // DocLV.
    const std::vector<PickerRow>& Rows() const { return rows_; }
    // Column 0 FormID, 1 description; ascending, ASCII letters compared
    // without regard to case.
    void SortBy(int column);
    int SortColumn() const { return sortColumn_; }
    // The selected row (-1: none). Selecting a FormID that is not shown
    // selects nothing and returns false.
    int SelectedRow = -1;
    bool SelectFormID(const std::string& formId);

    // OkBt: true when the picker may close with OK (a row is selected or
    // the custom box is checked); otherwise `message` is the text to show.
    bool Confirm(std::string& message) const;
    // The FormID of the selected row; empty when none.
    std::string PickedFormID() const;

  private:
    void rebuild();

    std::vector<std::string> entries_;
    std::vector<PickerRow> rows_;
    std::string search_;
    int sortColumn_ = 0;
};

// Compares two texts ignoring the case of ASCII letters: <0, 0, >0.
int CompareTextIgnoringAsciiCase(const std::string& a, const std::string& b);

// Fills the picker from FORM_INF_List, in table order: every form the
// session may assign (FormSelectable), known to the tables, other than the
// FormID of the page shown in the main view.
void FillFormPicker(TDocListModel& model, const StoreOps& store, const std::string& shownFormId);

}  // namespace qs
