// The reference tables as a data folder holds them, in the layout of the
// reference case service (which serves them) and of qorvascan-tool tree
// (which builds a tree with them):
//   tables/1.txt .. 7.txt   line 1 the column names, then one row a line,
//                           fields joined by "!@!", UTF-8 (a byte-order mark
//                           is allowed); empty rows are left out
// A table keeps the rows of one work type: those whose WORK_NO (or
// T1.WORK_NO) is the work type; a table without that column but with DOC_NO
// (LASTEST_FORM_INF_List) those whose document belongs to the work type in
// tables/1.txt. An empty work type, or a table with neither column, keeps
// every row.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reference/ref_tables.h"

namespace qs {

// The lines of a UTF-8 text file: split at LF or CR LF, a byte-order mark
// dropped, empty lines at the end left out. Throws qs::Error when the file
// cannot be read.
std::vector<std::string> ReadUtf8Lines(const std::filesystem::path& file);

// Table `id` of the data folder with the rows of `workNo`; nullopt when the
// folder has no file for it. Throws qs::Error when the file cannot be read.
std::optional<RefTable> ReadDataFolderTable(const std::filesystem::path& dataDir, RefTableId id,
                                            const std::string& workNo);

// The seven tables as the start-up would receive them for `workNo` (a
// missing file gives the table with its header and no rows), with the
// derived lists built.
void LoadDataFolderTables(const std::filesystem::path& dataDir, const std::string& workNo, RefTables& tables);

}  // namespace qs
