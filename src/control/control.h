// Control: the capture control without its window. It owns the Session,
// runs the start-up once (the first tick of the start-up timer), decides by
// the scan mode which commands are shown, and runs the operator's commands
// on the Session through an Operator. Everything the window shows besides
// the models (visibility, enabled areas, status bar, labels, the applied
// interface texts) is kept in ControlView for the window to read.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "classify/menu_rules.h"
#include "control/case_download.h"
#include "control/session.h"
#include "scan/scanner.h"
#include "service/wob_ftp.h"
#include "settings/apply_texts.h"
#include "settings/operator.h"
#include "settings/scan_mode.h"
#include "store/work_dir_lock.h"
#include "support/param_cipher.h"

namespace qs {

class TDocListModel;
class ReferenceLoader;

// Start-up messages that carry no interface-text lookup.
inline constexpr const char* kUrlEmptyMessage = "URL cannot be empty,please contact system administrator";
inline constexpr const char* kLanguageFileError = "Language File error!!";
inline constexpr const char* kLanguageFileName = "Language.Lng";
inline constexpr const char* kLogFileName = "QORVACheck.log";
inline constexpr const char* kLoadingMessage = "資料載入中,請稍候";
inline constexpr const char* kNotLoadedMessage = "資訊尚未下載完成,請稍候或重新進入";
// Another control owns the working directory (the start-up stops).
inline constexpr const char* kWorkDirBusyMessage =
    "此案件暫存區正由另一個掃描作業使用中,請先關閉該作業後再重新進入";
// Asked before a session ends whose store does not stay (%s: the case numbers).
inline constexpr const char* kEndWithUndeliveredQuestion =
    "案件%s尚有未上傳的影像,關閉後將移至復原資料夾(Recovery),是否確定關閉?";
// Cases an earlier session left with pages nobody delivered, moved at the start-up.
inline constexpr const char* kLeftOverMovedMessage = "前次作業留下的案件%s尚有未上傳的影像,已移至:%s";
// A case number met again by a scan or an import: the earlier local case
// went to the recovery folder (%s: the case number, %s: its new place).
inline constexpr const char* kReplacedCaseMessage = "案件%s已存在於本機,原案件已移至:%s";
// A property that chose the session's rules or working directory, assigned
// after the start-up began.
inline constexpr const char* kFixedPropertyMessage =
    " is fixed by the start-up and cannot change in this session";

using ScannerFactory = std::function<std::unique_ptr<Scanner>(const std::string& sourceSetting)>;
// Lists the sources on offer for the current source setting (listScanSources).
using ScanSourceLister = std::function<std::vector<ScanSource>(const std::string& currentSetting)>;

// What one probe of the scanner found (Control::TakeScannerProbe).
struct ScannerProbeResult {
    bool duplex = false;           // the source scans both sides of a sheet
    bool openFailed = false;       // the source was there but could not be opened
    std::vector<std::string> log;  // the lines for the session's log
};

struct ControlOptions {
    TransportSettings transport;
    // Per-user data folder (FAppDataDir); empty: $XDG_DATA_HOME (or
    // ~/.local/share) + "ZEL/VT_QORVA/".
    std::filesystem::path appDataDir;
    // The scanner source setting; empty: the default device.
    std::string scannerSource;
    // Makes the scanner for a source setting. Empty: makeScanner (SANE or
    // the folder source).
    ScannerFactory scannerFactory;
    // Lists the sources for the scanner chooser. Empty: listScanSources.
    ScanSourceLister sourceLister;
    // Downloads the handed-over case (ESCAN, DSCAN). Null: from the case
    // service (MakeServiceCaseDownloader).
    std::unique_ptr<CaseDownloader> caseDownloader;
    // Days an entry of the recovery folder is kept; the start-up removes
    // older ones (0 or less: kept for ever).
    int recoveryRetentionDays = 30;
    // The key of the enciphered request parameters (checktime, col, the FTPS
    // connection line); the case service must use the same one.
    std::string paramKey = kDefaultParamKey;
    // The host's sink of the OnClosePage event (null: no page listens).
    std::function<void()> onClosePage;
};

enum class StartupState { Created, Starting, Loaded, Stopped };

// What the window shows around the models.
struct ControlView {
    CommandVisibility commands;
    bool toolbarEnabled = true;
    bool mainAreaEnabled = true;
    bool disabledForGood = false;  // LOCAL_PATH missing: toolbar and main area stay disabled
    bool busyCursor = false;

    static constexpr std::array<int, 5> kStatusWidths{120, 180, 180, 180, 50};
    std::array<std::string, 5> status;

    bool duplexEnabled = true;
    bool duplexChecked = true;
    bool greyChecked = false;
    // SCAN_HINT with CASE_IN_TIME: when visible, the text of DenialTimeLb.
    bool denialTimeVisible = false;
    std::string denialTimeText;

    // The interface texts of the control's form, as last applied.
    FormTexts texts;
    // The wait panel: hidden, text or progress.
    enum class Wait { Hidden, Text, Progress } wait = Wait::Hidden;
    std::string waitMessage;
};

class Control {
  public:
    explicit Control(Operator& op, ControlOptions options = {});
    // In the modes whose store does not stay (by the start-up's mode: DSCAN,
    // ESCAN) the working directory is deleted; a case in it holding pages
    // nobody delivered first moves to the recovery folder.
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Session& session() { return session_; }
    const Session& session() const { return session_; }
    SessionParams& params() { return session_.params; }
    Operator& op() { return op_; }
    const ControlView& view() const { return view_; }
    ControlView& view() { return view_; }
    StartupState state() const { return state_; }
    const ModeRules& rules() const { return rules_; }

    // A property put from the page (DISPIDs 228-258). Once the start-up has
    // begun, the properties that chose the session's rules and working
    // directory (mode, work_no, userunit) are refused.
    PropertyResult SetProperty(std::string_view name, std::string_view text);

    // ---- the end of the session ----
    // The cases whose pages nobody delivered in a store that does not stay
    // for the next session (the modes that empty it at their start-up or
    // delete it at their end); empty in the other modes.
    std::vector<std::string> CasesNotDelivered() const;
    // Asked before the session ends (the window closing, the runner's end):
    // true when nothing would go to the recovery folder or the operator
    // agrees; false when he chooses to go back.
    bool ConfirmEnd();
    // Tells the operator, once each, where the earlier local cases replaced
    // by a scan or an import went.
    void TellReplacedCases(const std::vector<std::filesystem::path>& entries);
    // The recovery folder's entries, one line each, and restoring one into
    // the session's store (the diagnostics' command; recovery_commands.cpp):
    // the operator picks the entry by its number through an input box; a
    // case of that number in the store is never overwritten. The tree is
    // built again and the restored case selected.
    std::vector<std::string> RecoveryListLines() const;
    void RecoveryRestoreClick();
    // True when this control owns its working directory (its lock is held).
    bool OwnsWorkDir() const { return workDirLock_.Held(); }

    // The start-up. Runs once; later calls do nothing. True when the control
    // is loaded.
    bool Startup();

    // L(text): the interface text of a fixed text.
    std::string L(const std::string& text) const { return session_.L(text); }

    // The wait panel: show with text (the current wait message, animated),
    // show without text (the progress panel with `label`), or hide.
    void SetWaitMessage(const std::string& message) { view_.waitMessage = message; }
    void WaitPanel(bool show, bool withText, const std::string& label = {});

    // The commands that need the reference data call this first: false,
    // after telling the operator, while the start-up has not finished.
    bool RequireLoaded();

    // Makes the scanner of the session's source through the injected factory
    // (the probe and every scan use this one function). Throws when the
    // source setting is wrong.
    std::unique_ptr<Scanner> MakeScanner() const { return options_.scannerFactory(session_.ScannerSource); }

    // Opens the session's source once to learn whether it scans both sides
    // (view().duplexEnabled); a failure is logged. The start-up does not
    // probe, so that commands which never scan never wait for the scanners:
    // the window probes once it is up, a scan opens the source itself.
    void ProbeScanner();
    bool ScannerProbed() const { return probed_; }
    // The same probe in two halves, for a caller that runs the slow half on
    // another thread (SANE may take seconds to look for devices): the task
    // holds copies of the factory, the source setting and the scan format,
    // and touches nothing of the control, so it may run anywhere while the
    // control goes on. Empty once the probe has been taken. Its result is
    // taken in, on the control's thread, by FinishScannerProbe.
    using ScannerProbe = std::function<ScannerProbeResult()>;
    ScannerProbe TakeScannerProbe();
    void FinishScannerProbe(const ScannerProbeResult& result);

    // The sources the scanner chooser offers, as a task that may run on
    // another thread (it holds a copy of the source setting).
    std::function<std::vector<ScanSource>()> ScanSourceListTask() const;

    // Set by a window that runs the scanner's slow calls on another thread:
    // waits, keeping the window alive, until none is running, and returns
    // false when the scanner should not be opened after all (the operator
    // cancelled the wait, the window is closing). Every command that opens
    // the scanner asks ScannerIdle first, so that two SANE sessions never
    // run at once.
    std::function<bool()> AwaitScannerIdle;
    bool ScannerIdle() { return !AwaitScannerIdle || AwaitScannerIdle(); }

    // Selects a tree node and handles it as a click on the tree.
    void TreeView1Click(TreeNode* node);

    // The interface texts applied to the control's form again (after a
    // language change).
    void ApplyControlTexts();

    // ---- checks of the case store (store_check.cpp) ----
    // The start-up's quick check of a kept store: every finding is logged
    // and, when something is wrong, the operator is asked once whether to
    // repair it. Returns the number of findings left unrepaired.
    int CheckStoreAtStartup();

    // ---- submission and the close event ----
    // The host connects (or, with null, disconnects) its OnClosePage sink.
    void SetOnClosePage(std::function<void()> sink) { options_.onClosePage = std::move(sink); }
    // Fires OnClosePage when a sink is connected; false when none is.
    bool RaiseOnClosePage();
    // The FTPS client of the session (one per control, made on first use).
    WobFtp& Ftp();
    // The key of the enciphered request parameters.
    const std::string& ParamKey() const { return options_.paramKey; }

    // The host is closing (the page closed the control or its channel
    // ended): a running request ends at once, later ones fail without being
    // sent, and a start-up that stops for it shows no message.
    void Abandon() { session_.client.Abandon(); }

    // ---- classification, editing and import ----
    // The form picker, run modally on a filled model; false when cancelled.
    using FormPickerDialog = std::function<bool(TDocListModel& model)>;
    using PageList = std::vector<std::filesystem::path>;

    // Clears the viewer (set by the window; commands call it before they
    // change pages the viewer may show).
    std::function<void()> ClearViewer;
    // The thumbnails picked in the headless runner (the window passes its
    // viewer's selection instead).
    PageList RunnerPickedPages;

    TreeMenuState PopupMenu1Popup() const;
    ThumbMenuState PopupMenu6Popup(const PageList& selected) const;
    // Classify the selected thumbnails to a picked form / into a new custom
    // document; reclassify the selected form node. `shownPage`: the page in
    // the main view (the picker leaves its form out).
    void PM601Click(const PageList& selected, const std::filesystem::path& shownPage,
                    const FormPickerDialog& pick);
    void PM602Click(const PageList& selected);
    void PM108Click(const std::filesystem::path& shownPage, const FormPickerDialog& pick);
    // Delete the selected node; renumber the case; change the copies.
    void PM101Click();
    void PM102Click();
    void PM111Click();
    // Delete the selected thumbnails.
    void PM605Click(const PageList& selected);
    // The selected pages dropped on a form node; false when nothing moved.
    bool TreeView1DragDrop(TreeNode* target, const PageList& selected);
    // A thumbnail dropped on another thumbnail of the selected document.
    bool ThumbnailDragDrop(const std::filesystem::path& dragged, const std::filesystem::path& target);
    // Ctrl+Z: undoes the last reorder or move of pages. A reorder is put
    // back when the folder is still as it left it. Moved pages go back to
    // their folders, forms and places when each is still listed where the
    // move put it, with the same bytes, and its case still exists (a
    // document folder removed since is registered again; a custom document
    // only while its name is known). Back means the same store operations
    // as the move: the copy written and listed, then the moved page removed.
    // Otherwise nothing changes and the operator is told why. True when the
    // change was undone.
    bool UndoLastPageChange();
    // Import an image file on the selected node.
    void PM104Click();
    // The attachment panel and the credit-volume choice.
    void AddAttFileLBClick();
    void DelAttFileLBClick(const std::vector<std::string>& selectedNames);
    void AttListBoxDblClick(const std::string& name);
    void AddCredit1RGClick(const std::string& choice);

  private:
    // The last page move or reorder, for UndoLastPageChange.
    struct MovedPage {
        std::string sourceFolder;  // its folder in the source case
        int position = 0;          // its place in that folder's list before the move (1-based)
        std::string formId;
        std::string targetName;  // its name in the target folder after the move
        std::string digest;      // of its bytes, to see that it is unchanged
    };
    struct PageChange {
        bool reorder = false;
        std::string caseId;                    // the reordered folder's case, or the source case of a move
        std::filesystem::path dir;             // the reordered folder
        std::vector<std::string> after;        // its page list as the reorder left it
        int from = 0, to = 0;                  // the page went from position `from` to `to` (1-based)
        std::string targetCase, targetFolder;  // where a move put the pages
        std::vector<MovedPage> moved;          // in the order they were moved
    };
    std::optional<PageChange> lastPageChange_;
    bool undoPageMove(const PageChange& change);

    bool stop(const std::string& message);
    // The start-up's phases, in order; false when the start-up ended there.
    bool startSessionDefaults();
    bool startLanguage();
    bool startReferenceData(ReferenceLoader& loader);
    bool startStore();
    bool startSettingsArchives(ReferenceLoader& loader);
    void startFirstTree();
    bool loadLanguageFile();
    void logParameters();
    void purgeRecovery();

    Operator& op_;
    ControlOptions options_;
    Session session_;
    ControlView view_;
    ModeRules rules_;
    StartupState state_ = StartupState::Created;
    bool probed_ = false;
    std::unique_ptr<WobFtp> ftp_;
    WorkDirLock workDirLock_;
};

}  // namespace qs
