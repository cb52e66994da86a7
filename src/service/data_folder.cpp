/*
 * Reads the reference tables from text files and keeps the rows of one work type.
 * LoadDataFolderTables calls ReadDataFolderTable for each table number, which parses the whole
 * file and then copies the matching rows. A table that knows only documents is filtered through
 * the document table, read by a nested call.
 */
#include "service/data_folder.h"

#include <fstream>
#include <iterator>
#include <set>

#include "support/error.h"
#include "support/list_file.h"

namespace qs {

namespace fs = std::filesystem;

std::vector<std::string> ReadUtf8Lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("cannot read \"" + file.string() + "\"");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Left in, the mark would become part of the first column name and a lookup of that column
    // would miss.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::string> lines = splitLines(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::optional<RefTable> ReadDataFolderTable(const fs::path& dataDir, RefTableId id,
                                            const std::string& workNo) {
    const fs::path file = dataDir / "tables" / (std::to_string(static_cast<int>(id)) + ".txt");
    std::error_code ec;
    // Only a missing file gives nullopt; one that exists but cannot be read throws below.
    if (!fs::exists(file, ec)) return std::nullopt;
    const RefTable all = RefTable::FromLines(ReadUtf8Lines(file));
    int workCol = all.ColumnIndex("WORK_NO");
    if (workCol < 0) workCol = all.ColumnIndex("T1.WORK_NO");
    const int docCol = all.ColumnIndex("DOC_NO");

    std::set<std::string, std::less<>> docsOfWork;
    // Excluding the document table itself ends the recursion: without a work column it would
    // otherwise call itself forever.
    if (!workNo.empty() && workCol < 0 && docCol >= 0 && id != RefTableId::Doc_Inf_List) {
        if (const std::optional<RefTable> docs =
                ReadDataFolderTable(dataDir, RefTableId::Doc_Inf_List, workNo)) {
            const int col = docs->ColumnIndex("DOC_NO");
            // Rows count from 1. Without a document file or its DOC_NO column the set stays empty,
            // and the table then keeps no rows.
            for (std::size_t r = 1; col >= 0 && r <= docs->RowCount(); ++r)
                docsOfWork.emplace(docs->FieldAt(col, r));
        }
    }
    RefTable table(all.Header());
    for (std::size_t r = 1; r <= all.RowCount(); ++r) {
        if (all.Row(r).empty()) continue;
        bool mine = true;
        if (!workNo.empty()) {
            // A work column decides alone; DOC_NO counts only when there is none.
            if (workCol >= 0)
                mine = all.FieldAt(workCol, r) == workNo;
            else if (docCol >= 0)
                mine = docsOfWork.count(all.FieldAt(docCol, r)) > 0;
        }
        if (mine) table.AddRow(all.Row(r));
    }
    return table;
}

void LoadDataFolderTables(const fs::path& dataDir, const std::string& workNo, RefTables& tables) {
    for (int mode = 1; mode <= kRefTableCount; ++mode) {
        const auto id = static_cast<RefTableId>(mode);
        // Read before the assignment, so an exception leaves this table as it was, though earlier
        // ones are already replaced.
        std::optional<RefTable> table = ReadDataFolderTable(dataDir, id, workNo);
        tables.Table(id) = table ? std::move(*table) : RefTable(std::string(RefTableHeader(id)));
    }
    tables.BuildDerivedLists();
}

}  // namespace qs
