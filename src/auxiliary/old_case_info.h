// Old case reuse: the earlier cases the page offers (FOldCaseInfo), the
// downloaded old case kept in the current case's folder, and the model of
// the window "舊件引用畫面" (TOldCaseInfoForm) with its two pages: "CaseInfo"
// (the list of old cases) and "View" (the documents of one old case, to be
// checked for reuse).
//
// The old case folder holds the flat archive layout of an upload: Context.dat
// (page names) and DocDir.dat (line i: the folder of page i), CaseDocNo.dat,
// CaseDocNo_Copies.dat, DocNo_Name.dat, FormCode_Name.dat, CustomDocNo.ini,
// UseCase.ini and the page files. Its text files are UTF-8.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

class Operator;

// One record of FOldCaseInfo: records are separated by TAB, fields by "@#,".
struct OldCaseRecord {
    std::string caseNo;             // 1 "簽報書編號"
    std::string year;               // 2 "年度"
    std::string workType;           // 3 "業務別"
    std::string oldFlag;            // 4 "是否舊件"
    std::string data;               // 5 the `data` value for requests about this case
    std::string verify;             // 6 the `verify` value
    std::vector<std::string> docs;  // 7 and later: "DocNo[copies]" (or a custom document's name)

    // The copies given for a document (by DocNo, or by name for a custom
    // document); 0 when the record does not name it.
    int CopiesGiven(const std::string& docNoOrName) const;
};

std::vector<OldCaseRecord> ParseOldCaseInfo(std::string_view text);

// One entry of the check list: a document folder of the old case.
struct OldDocItem {
    std::string folder;  // e.g. "A0000001(2)"
    std::string docNo;   // base DocNo
    std::string name;
    int pages = 0;
    bool checked = false;
    std::string Text() const;  // Format("%s{%s}-%d", [folder, name, pages])
};

// The documents of an old case that may be reused: every folder of its
// CaseDocNo.dat that has pages, is not yet reused elsewhere (no TO_CASEID in
// its UseCase.ini) and is visible for the warehouse switch: with "Y" only
// "ZZZZZ" documents and those of `inWarehouse`, with "N" only the others;
// the attachment folders never.
std::vector<OldDocItem> ListOldCaseDocs(const std::filesystem::path& oldDir, const std::string& isInWh,
                                        const std::vector<std::string>& inWarehouse);

// The old authorisation form 10000001011112A becomes 11000001011112A
// (document 11000001, "授權轉帳約定書") in the old case folder: page files
// renamed, Context.dat, DocDir.dat, FormCode_Name.dat, CaseDocNo.dat and
// DocNo_Name.dat follow. Every renamed file exists under its new name
// before a list names it. Returns the number of pages renamed.
int RenumberAuthorisationForm(const std::filesystem::path& oldDir);

inline constexpr const char* kOldAuthFormID = "10000001011112A";
inline constexpr const char* kNewAuthFormID = "11000001011112A";
inline constexpr const char* kOldAuthDocNo = "10000001";
inline constexpr const char* kNewAuthDocNo = "11000001";
inline constexpr const char* kAuthDocName = "授權轉帳約定書";

// The page file names of one folder of the old case, in Context.dat order.
std::vector<std::string> OldCasePages(const std::filesystem::path& oldDir, const std::string& folder);

// The window's model.
class TOldCaseInfoModel {
  public:
    enum class Page { CaseInfo, View };
    // Downloads an old case into its folder; false with `error` set.
    using Downloader = std::function<bool(const std::filesystem::path& target, const OldCaseRecord& record,
                                          std::string& error)>;
    using Lookup = std::function<std::string(const std::string&)>;

    struct Inputs {
        std::filesystem::path caseDir;         // the current case's folder
        std::string caseId;                    // the current case number
        std::string oldCaseInfo;               // FOldCaseInfo
        std::vector<std::string> inWarehouse;  // IN_WH_DocNoList
        std::string isInWh;                    // FIs_In_Wh
    };

    TOldCaseInfoModel(Inputs inputs, Operator& op, Downloader download, Lookup lookup = {});

    // ---- "CaseInfo" ----
    Page CurrentPage() const { return page_; }
    const std::vector<OldCaseRecord>& Records() const { return records_; }  // OldCaseLV rows
    int SelectedRecord() const { return selected_; }
    void SelectRecord(int row) { selected_ = row >= 0 && row < static_cast<int>(records_.size()) ? row : -1; }
    // "載入影像": downloads the old case unless its folder already has
    // Context.dat, renumbers the authorisation form of an old VOD case, and
    // lists its documents on "View".
    void LoadBtClick();

    // ---- "View" ----
    const std::string& CaseListCaption() const { return caption_; }  // CaseListGB
    const std::vector<OldDocItem>& Items() const { return items_; }
    const std::filesystem::path& OldCaseDir() const { return oldDir_; }
    const OldCaseRecord* LoadedRecord() const;
    // A click on an item: every item of the same base DocNo takes its
    // checked state (copies go together); the item's pages become the
    // thumbnails.
    void ClickItem(int index, bool checked);
    const std::vector<std::filesystem::path>& Thumbnails() const { return thumbnails_; }
    // "引用": false (after the message) when nothing is checked; else the
    // checked folders and names are kept and the window closes with OK.
    bool ImportBtClick();
    // "離開" on "View" returns to "CaseInfo"; on "CaseInfo" it closes with Cancel (true).
    bool ExitBtClick();

    struct Choice {
        std::string folder;
        std::string name;
    };
    const std::vector<Choice>& Chosen() const { return chosen_; }

  private:
    std::string L(const std::string& t) const { return lookup_ ? lookup_(t) : t; }

    Inputs in_;
    Operator& op_;
    Downloader download_;
    Lookup lookup_;
    std::vector<OldCaseRecord> records_;
    int selected_ = -1;
    int loaded_ = -1;
    Page page_ = Page::CaseInfo;
    std::string caption_ = "案件編號";
    std::filesystem::path oldDir_;
    std::vector<OldDocItem> items_;
    std::vector<std::filesystem::path> thumbnails_;
    std::vector<Choice> chosen_;
};

}  // namespace qs
