/*
 * Builds the list of pages offered for printing, keeps their check marks and returns the names of
 * the checked ones. Load must run first, and it replaces earlier rows, marks and selection.
 */
#include "auxiliary/print_selection.h"

#include <cstdio>

#include "reference/ref_tables.h"
#include "store/case_files.h"
#include "store/page_name.h"
#include "support/string_utils.h"

namespace qs {

void TPrintFormModel::Load(const std::filesystem::path& uploadDir, const DocFilter& offered,
                           const FormFilter& printable) {
    // Both lists are read before the old rows are cleared, so a failed read leaves the model as it
    // was.
    const std::vector<std::string> pages = ReadPageList(uploadDir);
    const std::vector<std::string> folders = ReadDocDirList(uploadDir);
    rows_.clear();
    selected_ = -1;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A page without a folder line belongs to no document and is not offered.
        if (i >= folders.size()) break;
        const std::string docNo = BaseDocNo(folders[i]);
        // Without a filter, every page that has a folder line is offered.
        if (offered && !offered(docNo)) continue;
        // The number counts skipped pages too: if page 1 is not offered, the first row shows
        // "002", while CheckOnly still calls that row 1.
        rows_.push_back({pages[i], ZeroPad(static_cast<long long>(i + 1), 3),
                         printable && printable(FormIDOfPage(pages[i]))});
    }
}

void TPrintFormModel::Select(int row) {
    selected_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

void TPrintFormModel::SetChecked(int row, bool checked) {
    if (row >= 0 && row < static_cast<int>(rows_.size()))
        rows_[static_cast<std::size_t>(row)].checked = checked;
}

void TPrintFormModel::SelecAll() {
    for (PrintRow& r : rows_) r.checked = true;
}

void TPrintFormModel::Erase() {
    for (PrintRow& r : rows_) r.checked = false;
}

bool TPrintFormModel::CheckOnly(const std::vector<int>& rowNumbers) {
    // All numbers are tested before any mark changes. An empty list clears every mark, and
    // duplicates do no harm.
    for (int n : rowNumbers)
        if (n < 1 || n > static_cast<int>(rows_.size())) return false;
    Erase();
    for (int n : rowNumbers) rows_[static_cast<std::size_t>(n - 1)].checked = true;
    return true;
}

std::vector<std::string> TPrintFormModel::CheckedNames() const {
    std::vector<std::string> names;
    for (const PrintRow& r : rows_)
        if (r.checked) names.push_back(r.pageName);
    return names;
}

bool IsPrintableForm(const RefTables& tables, const std::string& formId) {
    if (formId.empty()) return false;
    const std::size_t row = RefTables::FindRow(tables.FORM_INF_List, {"T1.FORM_ID"}, {formId});
    // Row 0 means the form was not found, which counts as not printable.
    return row != 0 && tables.TableField(tables.FORM_INF_List, "T1.IS_PRINT", row) == "Y";
}

}  // namespace qs
