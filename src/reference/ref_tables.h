// The reference tables of a work type, downloaded from the case service at
// start-up, and the lookups every command uses on them.
//
// A table is a list of text lines: line 0 is the header (the column names
// separated by commas, exactly as the request named them, "T1."/"T2."
// prefixes included), every further line is one row whose fields, in header
// order, are separated by "!@!". Rows keep the order of the service's answer.
//
// Lookups:
//   TableField(table, column, row)        field of data row `row` (1-based)
//   TableQuery(table, outs, row, vals, keys)
//                                          search (row 0) or check (row n) a
//                                          row, fills the shared QueryResult
//   QueryValue(column)                     value from the last QueryResult
//
// Besides the tables this object keeps the values derived from them at
// start-up: the server date and clock offset, the FormID index, the list of
// warehouse documents, the eleven check rules and the work parameters.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reference/work_params.h"

namespace qs {

// The separator of the fields of a row.
inline constexpr std::string_view kFieldSeparator = "!@!";

// Splits a row at every "!@!". An empty field between two separators counts;
// a row that ends with a separator has no further (empty) field, and an empty
// row has no field at all.
std::vector<std::string> SplitRow(std::string_view row);

// One reference table: the header and the rows, with the fields of every row
// split once when the row is added so that lookups cost no parsing.
class RefTable {
  public:
    RefTable() = default;
    // A table holding only its header.
    explicit RefTable(std::string header);

    // Line 0 is the header, the others are rows.
    static RefTable FromLines(const std::vector<std::string>& lines);

    // Replaces the whole table by `header` and no rows.
    void Reset(std::string header);
    void AddRow(std::string row);

    const std::string& Header() const { return header_; }
    const std::vector<std::string>& Columns() const { return columns_; }
    std::size_t RowCount() const { return rows_.size(); }
    bool Empty() const { return rows_.empty(); }
    // Data row `row`, 1 = first; empty when out of range.
    const std::string& Row(std::size_t row) const;
    const std::vector<std::string>& RowFields(std::size_t row) const;
    // The header followed by the rows, as the table is shown in diagnostics.
    std::vector<std::string> Lines() const;

    // Position of the column in the header (exact comparison), -1 when absent.
    int ColumnIndex(std::string_view column) const;
    // The field of data row `row` (1-based) under `column`; empty when the
    // column is not in the header or the row has fewer fields.
    std::string Field(std::string_view column, std::size_t row) const;
    // Same, by column position; no copy.
    std::string_view FieldAt(int column, std::size_t row) const;

  private:
    std::string header_;
    std::vector<std::string> columns_;
    std::vector<std::string> rows_;
    std::vector<std::vector<std::string>> fields_;
};

// The seven tables, numbered by the mode of their request.
enum class RefTableId {
    Doc_Inf_List = 1,
    DM_FORM_INF_List = 2,
    FORM_INF_List = 3,
    CHECK_RULE_INF_List = 4,
    MEMO_INF_List = 5,
    WORK_INF_List = 6,
    LASTEST_FORM_INF_List = 7,
};
inline constexpr int kRefTableCount = 7;

// The column list of the table's request, which is also its header.
std::string_view RefTableHeader(RefTableId id);
// The table's name as the code and diagnostics call it ("Doc_Inf_List", ...).
std::string_view RefTableName(RefTableId id);

// One of the eleven check rules of the case check.
struct OMRRule {
    bool ShowInList = false;  // true: a failure fails the check; false: memo only
    bool Ignorable = false;   // the review may ignore or force the failure
    std::string Message;      // format text with "%s" placeholders
    std::string Modes;        // the rule applies when the mode code occurs in it
};
inline constexpr int kOMRRuleCount = 11;

class RefTables {
  public:
    // The local seconds of the day (hours × 3600 + minutes × 60 + seconds).
    using LocalClock = std::function<int()>;

    RefTables();

    // The tables, named as everywhere in the system.
    RefTable Doc_Inf_List;
    RefTable DM_FORM_INF_List;
    RefTable FORM_INF_List;
    RefTable CHECK_RULE_INF_List;
    RefTable MEMO_INF_List;
    RefTable WORK_INF_List;
    RefTable LASTEST_FORM_INF_List;

    RefTable& Table(RefTableId id);
    const RefTable& Table(RefTableId id) const;

    // Empties every table (headers only) and every derived value.
    void Clear();

    // ---- lookups ----
    std::string TableField(const RefTable& table, std::string_view column, std::size_t row) const {
        return table.Field(column, row);
    }
    // Search (row 0) or check (row n) as the check engine and the pickers use
    // it; fills QueryResult with one "column,value" line per output column.
    bool TableQuery(const RefTable& table, std::string_view outputs, std::size_t row, std::string_view values,
                    std::string_view keys);
    // The value of `column` in QueryResult (the last line naming it); empty
    // when absent. Everything after the first comma, commas included.
    std::string QueryValue(std::string_view column) const;
    // Result of the last TableQuery; shared by all callers.
    std::vector<std::string> QueryResult;

    // The first data row (1-based) whose key columns hold the values (exact
    // comparison), 0 when none: the search of TableQuery without touching
    // QueryResult. `keys` and `values` pair up by position.
    static std::size_t FindRow(const RefTable& table, const std::vector<std::string>& keys,
                               const std::vector<std::string>& values);

    // ---- server clock ----
    std::string FServerDate;    // "yyyymmdd"
    int FServerTimeOffset = 0;  // seconds to add to the local time of day

    // Reads a server time stamp "yyyymmddhhnnss" answered by the service:
    // sets FServerDate and FServerTimeOffset against the local clock now.
    // False when the stamp is not fourteen digits.
    bool SetServerTime(std::string_view stamp);
    // The server's time of day now, "hhnnss" (hours may pass 23 on a long
    // session: the date stays FServerDate).
    std::string ServerTimeNow() const;
    // FServerDate + ServerTimeNow(): the time stamp of a request.
    std::string ServerTimeStamp() const { return FServerDate + ServerTimeNow(); }
    // Tests inject a clock; the default reads the local time.
    void SetLocalClock(LocalClock clock);
    int LocalSecondsOfDay() const { return clock_(); }

    // ---- derived values ----
    std::vector<std::string> SampleFormIDList;  // forms with a template sample
    std::vector<std::string> IN_WH_DocNoList;   // documents kept in the warehouse
    // FormID index: parallel lists of T1.FORM_ID and T1.DOC_NO in row order.
    std::vector<std::string> FormIDList;
    std::vector<std::string> FormDocNoList;
    std::array<OMRRule, kOMRRuleCount> OMRErrInfo{};
    WorkParams Params;

    // Rule n (1 … 11).
    const OMRRule& Rule(int n) const { return OMRErrInfo.at(static_cast<std::size_t>(n - 1)); }

    // The DocNo of a FormID: from the FormID index, else its first eight
    // characters.
    std::string DocNoOfForm(std::string_view formId) const;
    // Position of the FormID in the index (first occurrence), -1 when absent.
    int FormIndexOf(std::string_view formId) const;
    bool IsInWarehouse(std::string_view docNo) const;

    // Rebuilds the FormID index from FORM_INF_List.
    void BuildFormIndex();
    // Rebuilds IN_WH_DocNoList from Doc_Inf_List.
    void BuildInWarehouseList();
    // Updates OMRErrInfo from CHECK_RULE_INF_List; rules that are not found
    // keep their entries.
    void BuildCheckRules();
    // Reads the work parameters from WORK_INF_List (every one reset first).
    void BuildWorkParams();
    // All four, after the tables are loaded.
    void BuildDerivedLists();

  private:
    LocalClock clock_;
    std::unordered_map<std::string, int> formIndex_;  // FormID → first position
};

}  // namespace qs
