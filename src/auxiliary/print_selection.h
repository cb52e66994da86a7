// The print selection window's model (TPrintForm): one row per page of the
// case's upload directory that the session's visibility rule offers, with
// the page's position in the directory ("001", "002", ...) beside it. Pages
// of printable forms start checked. The window only shows this model.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qs {

class RefTables;

struct PrintRow {
    std::string pageName;  // CheckListBox1's text
    std::string number;    // ListBox1's text: the page's 1-based position, three digits
    bool checked = false;
};

class TPrintFormModel {
  public:
    // Whether a document (base DocNo) is offered, and whether a form starts checked.
    using DocFilter = std::function<bool(const std::string& docNo)>;
    using FormFilter = std::function<bool(const std::string& formId)>;

    // Fills the rows from the upload directory's Context.dat (page names) and
    // DocDir.dat (line i: the folder of page i). Throws qs::Error when a list
    // cannot be read.
    void Load(const std::filesystem::path& uploadDir, const DocFilter& offered, const FormFilter& printable);

    const std::vector<PrintRow>& Rows() const { return rows_; }
    // The selected row, shared by both lists (-1: none).
    int SelectedRow() const { return selected_; }
    void Select(int row);
    void SetChecked(int row, bool checked);
    void SelecAll();  // SelecAllBt
    void Erase();     // EraseBt
    // Checks exactly the rows whose numbers (1-based row positions) are
    // given; false, with nothing changed, when a number is out of range.
    bool CheckOnly(const std::vector<int>& rowNumbers);

    // The checked page names in list order.
    std::vector<std::string> CheckedNames() const;

  private:
    std::vector<PrintRow> rows_;
    int selected_ = -1;
};

// True when the FORM_INF_List row of the FormID has T1.IS_PRINT "Y".
bool IsPrintableForm(const RefTables& tables, const std::string& formId);

}  // namespace qs
