/*
 * Holds the reference tables as text rows under comma-separated headers, finds rows in them by
 * column values, and derives lookup lists, check rules and work parameters from them. RefTable
 * splits each row once on arrival and serves fields by column name and 1-based row number.
 * RefTables owns the tables; TableQuery leaves its answer in the shared QueryResult, where
 * QueryValue reads it until the next query. The derived data are snapshots, so the tables must be
 * filled before BuildDerivedLists runs, and it must run again after they change. A separate part
 * keeps the offset between the local and the server clock.
 */
#include "reference/ref_tables.h"

#include <ctime>

#include "support/string_utils.h"

namespace qs {
namespace {

// Entry n - 1 belongs to the table with id n, here and in kNames, so both must follow the order of
// the ids. Prefixes such as "T1." are part of the column name, and lookups have to spell them.
constexpr std::string_view kHeaders[kRefTableCount] = {
    "WORK_NO,DOC_NO,DOC_U_DESC,DOC_TYPE,DOC_VERSION,FORM_PAGES,START_DATE,STOP_DATE,IS_DOC_DIV,IS_IN_WH",
    "WORK_NO,MAIN_FORM_ID,DOC_VERSION,DEPE_FORM_ID,MUTEX_FORM_ID",
    "T1.WORK_NO,T1.FORM_ID,T1.DOC_NO,T1.DOC_VERSION,T1.FORM_NAME,T1.FORM_DESC,T1.DIVISION,T1.ANCHOR,T1.MAX_"
    "PAGE,"
    "T1.FORM_HEIGHT,T1.FORM_WIDTH,T1.IS_PRINT,T2.DOC_TYPE",
    "WORK_NO,CHECK_NO,CHECK_RULE_DESC,MESG_SHOW_TYPE,MESG_DISP_TYPE,CHECK_MESG,SCAN_MODE",
    "T1.WORK_NO,T1.MEMO_TYPE,T1.MEMO_CONTENT,T2.MEMO_TYPE_NAME",
    "WORK_NO,PARA_NO,PARA_CONTENT",
    "FORM_ID,DOC_NO",
};

constexpr std::string_view kNames[kRefTableCount] = {
    "Doc_Inf_List",  "DM_FORM_INF_List", "FORM_INF_List",         "CHECK_RULE_INF_List",
    "MEMO_INF_List", "WORK_INF_List",    "LASTEST_FORM_INF_List",
};

// Keeps empty parts: "a,,b" gives three and an empty text gives one empty part, so the result is
// never empty.
std::vector<std::string> splitComma(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

// Returned by reference for rows out of range, hence objects that outlive the call.
const std::string kEmpty;
const std::vector<std::string> kNoFields;

int realLocalSecondsOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace

// Unlike splitComma, an empty row gives no fields and a separator at the very end adds no empty
// one. Empty fields in between are kept, so later columns do not shift.
std::vector<std::string> SplitRow(std::string_view row) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < row.size()) {
        std::size_t sep = row.find(kFieldSeparator, start);
        if (sep == std::string_view::npos) {
            fields.emplace_back(row.substr(start));
            break;
        }
        fields.emplace_back(row.substr(start, sep - start));
        start = sep + kFieldSeparator.size();
    }
    return fields;
}

// ---- RefTable ----

RefTable::RefTable(std::string header) {
    Reset(std::move(header));
}

// The first line is the header; no lines at all give a table without columns or rows.
RefTable RefTable::FromLines(const std::vector<std::string>& lines) {
    RefTable t(lines.empty() ? std::string() : lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i) t.AddRow(lines[i]);
    return t;
}

void RefTable::Reset(std::string header) {
    header_ = std::move(header);
    // An empty header must be caught here, as splitComma would make one column with an empty name
    // of it.
    columns_ = header_.empty() ? std::vector<std::string>{} : splitComma(header_);
    rows_.clear();
    fields_.clear();
}

// Both containers grow together, so the same index means the same row. The split has to come
// before the move, which takes the text away.
void RefTable::AddRow(std::string row) {
    fields_.push_back(SplitRow(row));
    rows_.push_back(std::move(row));
}

// Row numbers start at 1, which leaves 0 free to mean "not found" in FindRow. The reference is
// into the table and does not survive Reset.
const std::string& RefTable::Row(std::size_t row) const {
    return (row >= 1 && row <= rows_.size()) ? rows_[row - 1] : kEmpty;
}

const std::vector<std::string>& RefTable::RowFields(std::size_t row) const {
    return (row >= 1 && row <= fields_.size()) ? fields_[row - 1] : kNoFields;
}

std::vector<std::string> RefTable::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(rows_.size() + 1);
    lines.push_back(header_);
    lines.insert(lines.end(), rows_.begin(), rows_.end());
    return lines;
}

// Exact, case-sensitive match; the first of two equal names wins. FieldAt accepts the -1 for an
// unknown column and answers with an empty field.
int RefTable::ColumnIndex(std::string_view column) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i] == column) return static_cast<int>(i);
    }
    return -1;
}

std::string_view RefTable::FieldAt(int column, std::size_t row) const {
    if (column < 0) return {};
    const auto& fields = RowFields(row);
    // A row may hold fewer fields than the header has columns; the missing ones read as empty.
    if (static_cast<std::size_t>(column) >= fields.size()) return {};
    return fields[static_cast<std::size_t>(column)];
}

std::string RefTable::Field(std::string_view column, std::size_t row) const {
    return std::string(FieldAt(ColumnIndex(column), row));
}

std::string_view RefTableHeader(RefTableId id) {
    return kHeaders[static_cast<int>(id) - 1];
}
std::string_view RefTableName(RefTableId id) {
    return kNames[static_cast<int>(id) - 1];
}

// ---- RefTables ----

RefTables::RefTables() : clock_(realLocalSecondsOfDay) {
    // Gives each table its header from the start, so column lookups work before any row is loaded.
    Clear();
}

RefTable& RefTables::Table(RefTableId id) {
    switch (id) {
        case RefTableId::Doc_Inf_List:
            return Doc_Inf_List;
        case RefTableId::DM_FORM_INF_List:
            return DM_FORM_INF_List;
        case RefTableId::FORM_INF_List:
            return FORM_INF_List;
        case RefTableId::CHECK_RULE_INF_List:
            return CHECK_RULE_INF_List;
        case RefTableId::MEMO_INF_List:
            return MEMO_INF_List;
        case RefTableId::WORK_INF_List:
            return WORK_INF_List;
        case RefTableId::LASTEST_FORM_INF_List:
            // The last table is returned after the switch, so that every path returns a reference.
            break;
    }
    return LASTEST_FORM_INF_List;
}

const RefTable& RefTables::Table(RefTableId id) const {
    // The cast only shares the switch: the other overload changes nothing, and the result is const
    // again.
    return const_cast<RefTables*>(this)->Table(id);
}

// Back to headers without rows, no derived data and a zero clock offset. The clock set by
// SetLocalClock stays.
void RefTables::Clear() {
    for (int mode = 1; mode <= kRefTableCount; ++mode) {
        auto id = static_cast<RefTableId>(mode);
        Table(id).Reset(std::string(RefTableHeader(id)));
    }
    QueryResult.clear();
    FServerDate.clear();
    FServerTimeOffset = 0;
    SampleFormIDList.clear();
    IN_WH_DocNoList.clear();
    FormIDList.clear();
    FormDocNoList.clear();
    formIndex_.clear();
    OMRErrInfo = {};
    Params = WorkParams{};
}

// Returns the 1-based number of the first row in which all pairs match, or 0. Surplus keys or
// values are ignored, and an unknown key column matches only an empty value.
std::size_t RefTables::FindRow(const RefTable& table, const std::vector<std::string>& keys,
                               const std::vector<std::string>& values) {
    std::vector<int> columns;
    columns.reserve(keys.size());
    for (const auto& k : keys) columns.push_back(table.ColumnIndex(k));
    const std::size_t n = std::min(keys.size(), values.size());
    for (std::size_t row = 1; row <= table.RowCount(); ++row) {
        bool all = true;
        for (std::size_t i = 0; i < n && all; ++i) all = table.FieldAt(columns[i], row) == values[i];
        if (all) return row;
    }
    return 0;
}

// Row 0 searches by keys; any other row number only checks that row, and keys is then ignored. The
// old result is cleared first, so a failed query leaves nothing behind for QueryValue.
bool RefTables::TableQuery(const RefTable& table, std::string_view outputs, std::size_t row,
                           std::string_view values, std::string_view keys) {
    QueryResult.clear();
    if (values.empty() || table.Empty()) return false;
    const std::vector<std::string> valueList = splitComma(values);
    std::size_t hit = 0;
    if (row == 0) {
        hit = FindRow(table, splitComma(keys), valueList);
    } else if (row <= table.RowCount()) {
        // Checking a given row: every value must equal some field of the row,
        // whatever its column.
        const std::string wrapped =
            std::string(kFieldSeparator) + table.Row(row) + std::string(kFieldSeparator);
        // The separators around row and value force whole-field matches: "12" is not found in a
        // field "123".
        bool all = true;
        for (const auto& v : valueList) {
            if (wrapped.find(std::string(kFieldSeparator) + v + std::string(kFieldSeparator)) ==
                std::string::npos) {
                all = false;
                break;
            }
        }
        if (all) hit = row;
    }
    if (hit == 0) return false;
    // Stored as "column,value". An output column the table lacks gets an empty value and the query
    // still succeeds.
    for (const auto& column : splitComma(outputs))
        QueryResult.push_back(column + "," + table.Field(column, hit));
    return true;
}

// Splits at the first comma only, so a value may contain commas: "CHECK_MESG,a,b" yields "a,b".
// Searching from the back lets the last of two equal columns win. An absent column and an empty
// value look the same to the caller.
std::string RefTables::QueryValue(std::string_view column) const {
    for (auto it = QueryResult.rbegin(); it != QueryResult.rend(); ++it) {
        std::size_t comma = it->find(',');
        if (comma == std::string::npos) continue;
        if (std::string_view(*it).substr(0, comma) == column) return it->substr(comma + 1);
    }
    return {};
}

// ---- server clock ----

void RefTables::SetLocalClock(LocalClock clock) {
    // An empty function restores the real clock, so clock_ can always be called.
    clock_ = clock ? std::move(clock) : LocalClock(realLocalSecondsOfDay);
}

// Needs 14 leading digits: eight for the date, then two each for hours, minutes and seconds;
// anything after them is ignored. A rejected stamp leaves the earlier date and offset in force.
bool RefTables::SetServerTime(std::string_view stamp) {
    if (stamp.size() < 14) return false;
    for (std::size_t i = 0; i < 14; ++i) {
        if (stamp[i] < '0' || stamp[i] > '9') return false;
    }
    auto num = [&](std::size_t pos) { return (stamp[pos] - '0') * 10 + (stamp[pos + 1] - '0'); };
    FServerDate = std::string(stamp.substr(0, 8));
    const int serverSeconds = num(8) * 3600 + num(10) * 60 + num(12);
    // A time part of 093000 is 34200 seconds; with the local clock at 34000 the offset is 200.
    FServerTimeOffset = serverSeconds - clock_();
    return true;
}

std::string RefTables::ServerTimeNow() const {
    // Local 300 with offset -900 gives -600, which the loop below turns into 85800, shown as
    // 235000.
    int s = clock_() + FServerTimeOffset;
    // Past midnight on the local clock while the server's day has not ended
    // yet the sum is negative: that is the previous time of day on the
    // server, not a negative hour (which would make a malformed stamp).
    while (s < 0) s += 24 * 3600;
    // 34265 splits into 9 hours, 31 minutes and 5 seconds: "093105".
    const int hours = s / 3600;
    const int minutes = (s - hours * 3600) / 60;
    const int seconds = s % 60;
    return ZeroPad(hours, 2) + ZeroPad(minutes, 2) + ZeroPad(seconds, 2);
}

// ---- derived values ----

int RefTables::FormIndexOf(std::string_view formId) const {
    // The index is 0-based and fits both FormIDList and FormDocNoList; -1 means unknown.
    auto it = formIndex_.find(std::string(formId));
    return it == formIndex_.end() ? -1 : it->second;
}

std::string RefTables::DocNoOfForm(std::string_view formId) const {
    int i = FormIndexOf(formId);
    if (i >= 0) return FormDocNoList[static_cast<std::size_t>(i)];
    // For a form not in the list the first eight characters of its id serve as document number; a
    // shorter id is returned whole.
    return std::string(formId.substr(0, 8));
}

bool RefTables::IsInWarehouse(std::string_view docNo) const {
    for (const auto& d : IN_WH_DocNoList) {
        if (d == docNo) return true;
    }
    return false;
}

// The two lists stay parallel, one entry per table row with repeated ids included, and formIndex_
// points into them.
void RefTables::BuildFormIndex() {
    FormIDList.clear();
    FormDocNoList.clear();
    formIndex_.clear();
    const int idCol = FORM_INF_List.ColumnIndex("T1.FORM_ID");
    const int docCol = FORM_INF_List.ColumnIndex("T1.DOC_NO");
    for (std::size_t row = 1; row <= FORM_INF_List.RowCount(); ++row) {
        std::string id(FORM_INF_List.FieldAt(idCol, row));
        // Uses the list size before the push, which is the index this row is about to get. For a
        // repeated id try_emplace keeps the first row's index. The id may be moved only after
        // this.
        formIndex_.try_emplace(id, static_cast<int>(FormIDList.size()));
        FormIDList.push_back(std::move(id));
        FormDocNoList.emplace_back(FORM_INF_List.FieldAt(docCol, row));
    }
}

void RefTables::BuildInWarehouseList() {
    IN_WH_DocNoList.clear();
    const int docCol = Doc_Inf_List.ColumnIndex("DOC_NO");
    const int whCol = Doc_Inf_List.ColumnIndex("IS_IN_WH");
    for (std::size_t row = 1; row <= Doc_Inf_List.RowCount(); ++row) {
        if (Doc_Inf_List.FieldAt(whCol, row) == "Y")
            IN_WH_DocNoList.emplace_back(Doc_Inf_List.FieldAt(docCol, row));
    }
}

// Looks up each rule by its three-digit number, "001" onwards. A rule without a row keeps its
// present settings, as does a flag whose code is neither "1" nor "2"; only Clear resets them. Each
// lookup overwrites QueryResult, so a caller's earlier query result is lost.
void RefTables::BuildCheckRules() {
    for (int n = 1; n <= kOMRRuleCount; ++n) {
        const std::string number = ZeroPad(n, 3);
        if (!TableQuery(CHECK_RULE_INF_List, "MESG_SHOW_TYPE,MESG_DISP_TYPE,CHECK_MESG,SCAN_MODE", 0, number,
                        "CHECK_NO"))
            continue;
        // Rule numbers start at 1, array positions at 0.
        OMRRule& rule = OMRErrInfo[static_cast<std::size_t>(n - 1)];
        const std::string show = QueryValue("MESG_SHOW_TYPE");
        if (show == "1") rule.ShowInList = true;
        if (show == "2") rule.ShowInList = false;
        const std::string disp = QueryValue("MESG_DISP_TYPE");
        if (disp == "1") rule.Ignorable = true;
        if (disp == "2") rule.Ignorable = false;
        rule.Message = QueryValue("CHECK_MESG");
        rule.Modes = QueryValue("SCAN_MODE");
    }
}

// Passes every row in table order, repeated numbers included, and replaces Params as a whole.
void RefTables::BuildWorkParams() {
    std::vector<std::pair<std::string, std::string>> rows;
    const int noCol = WORK_INF_List.ColumnIndex("PARA_NO");
    const int contentCol = WORK_INF_List.ColumnIndex("PARA_CONTENT");
    for (std::size_t row = 1; row <= WORK_INF_List.RowCount(); ++row)
        rows.emplace_back(WORK_INF_List.FieldAt(noCol, row), WORK_INF_List.FieldAt(contentCol, row));
    Params = ReadWorkParams(rows);
}

// No step reads what another one builds, so their order is free; each needs only its own source
// table.
void RefTables::BuildDerivedLists() {
    BuildFormIndex();
    BuildInWarehouseList();
    BuildCheckRules();
    BuildWorkParams();
}

}  // namespace qs
