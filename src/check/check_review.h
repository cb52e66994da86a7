// The review of a failed case check ("檢核失敗原因畫面") as a model: the open
// failures of the upload folder's Checkerr.ini, the failure shown with its
// sites on the page and on the related page, and the operator's actions
// (ignore one failure, force = drop every ignorable one, send now, leave).
// The Qt window and the headless runner both drive it; the window only draws
// what the model says and finds the anchor points of the pages it shows.
//
// Every change is written at once: the failure's "Del" becomes "1" in
// Checkerr.ini, its reason is appended to RemoveMemo.dat, and OMRCheckOk.dat
// (the line "Y") is written when no open failure remains, so the result
// survives leaving the window.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qs {

// The message of a failure that force cannot drop ("%s" is left empty).
inline constexpr char kForceRefusedPattern[] = "%s有不可忽略項目無法強迫送件";
// The question "強迫送件" asks before it drops anything.
inline constexpr char kForceQuestion[] = "是否忽略所有可忽略之檢核項目並強迫送件?";

// One row of the failure list: the section's reason and its number.
struct ReviewRow {
    std::string reason;
    int section = 0;
};

// One pane's sites: the rectangles ("x1,y1,x2,y2" in cm from the anchor
// point) and the 1-based current index.
struct ReviewSites {
    std::vector<std::string> sites;
    int index = 1;
    // "%d/%d": current / count, "0/0" without sites.
    std::string Label() const;
    bool PrevEnabled() const { return index > 1; }
    bool NextEnabled() const { return index < static_cast<int>(sites.size()); }
    // The current rectangle; empty without sites.
    std::string Current() const;
};

// The failure shown.
struct ReviewFailure {
    bool shown = false;  // a row is selected and read
    std::filesystem::path fileName;
    std::string anchor = "NONE";
    ReviewSites page;
    std::filesystem::path relaFileName;
    std::string relaAnchor = "NONE";
    ReviewSites related;
    bool ignorable = false;

    // The related pane is shown only when the failure has related sites.
    bool RelatedVisible() const { return !related.sites.empty(); }
    // The related page is loaded only when it is named and exists.
    bool RelatedPageExists() const;
};

class CheckReviewModel {
  public:
    // Reads the open failures of `uploadDir`/Checkerr.ini (FillCheckResultList).
    explicit CheckReviewModel(std::filesystem::path uploadDir);

    const std::filesystem::path& UploadDir() const { return uploadDir_; }
    const std::vector<ReviewRow>& Rows() const { return rows_; }
    // The selected row (-1: none).
    int Selected() const { return selected_; }
    const ReviewFailure& Failure() const { return failure_; }

    // Buttons: "忽略" (delete), "立即傳送" (send now).
    bool DeleteEnabled() const { return failure_.shown && failure_.ignorable; }
    bool ImmediateEnabled() const { return immediateEnabled_; }

    // Selects a row and reads its failure (the list's click, arrow keys,
    // the timer); -1 or an index out of range clears.
    void Select(int row);
    // Clears what is shown (the selection stays).
    void Clear();

    // The previous/next buttons of the page pane and of the related pane.
    void SitePrev() { step(failure_.page, -1); }
    void SiteNext() { step(failure_.page, +1); }
    void RelaPrev() { step(failure_.related, -1); }
    void RelaNext() { step(failure_.related, +1); }

    // "忽略": drops the selected failure when it is ignorable; false when
    // nothing was dropped.
    bool Ignore();
    // "強迫送件": drops every ignorable failure, last row first. Returns one
    // message per failure that is not ignorable (those rows stay).
    std::vector<std::string> Force(const std::function<std::string(const std::string&)>& lookup = {});
    // "強迫送件" as the button runs it: asks kForceQuestion through `confirm`
    // (when any failure is open) and drops nothing without a yes. Returns
    // Force's messages; none when the operator declined.
    std::vector<std::string> ForceAfterQuestion(
        const std::function<bool(const std::string&)>& confirm,
        const std::function<std::string(const std::string&)>& lookup = {});

  private:
    void load();
    void drop(int row);
    void step(ReviewSites& sites, int delta);

    std::filesystem::path uploadDir_;
    std::vector<ReviewRow> rows_;
    int selected_ = -1;
    ReviewFailure failure_;
    bool immediateEnabled_ = true;
};

// Splits a site list at "@" (empty pieces dropped).
std::vector<std::string> SplitSites(const std::string& text);

}  // namespace qs
