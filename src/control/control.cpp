#include "control/control.h"

#include <exception>
#include <filesystem>

#include "control/control_form.h"
#include "control/parameter_log.h"
#include "control/sent_uploads.h"
#include "service/reference_data.h"
#include "store/case_recovery.h"
#include "store/recovery_folder.h"
#include "store/tree_labels.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/safe_name.h"
#include "support/text.h"
#include "support/version.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

bool fileContains(const fs::path& file, const std::string& text) {
    std::string bytes;
    try {
        bytes = LoadText(file, "UTF-8");
    } catch (const Error&) {
        return false;
    }
    return bytes.find(text) != std::string::npos;
}

}  // namespace

Control::Control(Operator& op, ControlOptions options)
    : op_(op), options_(std::move(options)), session_(options_.transport) {
    session_.ScannerSource = options_.scannerSource;
    session_.client.SetPump([this] { op_.pump(); });
    session_.client.SetCancel([this] { return op_.cancelRequested(); });
    if (!options_.caseDownloader)
        options_.caseDownloader = MakeServiceCaseDownloader(options_.paramKey, options_.transport.caFile);
    if (!options_.scannerFactory) options_.scannerFactory = makeScanner;
    if (!options_.sourceLister)
        options_.sourceLister = [](const std::string& current) { return listScanSources(current); };
}

Control::~Control() {
    session_.params.OnLanguageChanged = nullptr;
    // The rules are the start-up's; a control that never owned its working
    // directory (another session holds it) leaves it alone.
    if (!workDirLock_.Held() || !rules_.deletesWorkDirAtEnd || !session_.store) return;
    try {
        SaveUndeliveredCases(*session_.store, kRecoverySessionEnded);
    } catch (const std::exception& e) {
        // A case that cannot be moved keeps the store as it is; the next
        // start-up in this mode tries again.
        session_.Log(std::string("案件暫存區未刪除:") + e.what());
        return;
    }
    session_.tree.reset();
    session_.store.reset();
    DeleteTree(session_.WorkDir());
}

PropertyResult Control::SetProperty(std::string_view name, std::string_view text) {
    if (state_ != StartupState::Created) {
        const PropertyInfo* info = FindProperty(name);
        if (info && (info->text == &SessionParams::FMode || info->text == &SessionParams::FWork_no ||
                     info->text == &SessionParams::FUserUnit))
            return PropertyResult::Failure(std::string(info->name) + kFixedPropertyMessage);
    }
    PropertyResult result = session_.params.SetProperty(name, text, session_.scan);
    // The resolution is also the default that the black-and-white item and
    // the settings dialog's default button apply, whenever it is assigned.
    if (result.ok && AsciiUppered(std::string(name)) == "IMGDPI")
        session_.tables.Params.Scan.DPI = session_.params.FImgDPI;
    return result;
}

std::vector<std::string> Control::CasesNotDelivered() const {
    if (!workDirLock_.Held() || !session_.store) return {};
    if (!rules_.emptiesWorkDir && !rules_.deletesWorkDirAtEnd) return {};
    try {
        return CasesWithUndeliveredPages(session_.WorkDir());
    } catch (const std::exception&) {
        return {};
    }
}

void Control::TellReplacedCases(const std::vector<fs::path>& entries) {
    for (const fs::path& entry : entries)
        op_.message(FormatText(L(kReplacedCaseMessage), {ReadRecoveryInfo(entry).caseId, entry.string()}));
}

bool Control::ConfirmEnd() {
    const std::vector<std::string> cases = CasesNotDelivered();
    if (cases.empty()) return true;
    std::string names;
    for (const std::string& c : cases) names += (names.empty() ? "" : "、") + c;
    return op_.confirm(FormatText(L(kEndWithUndeliveredQuestion), {names})) == ConfirmAnswer::Yes;
}

void Control::WaitPanel(bool show, bool withText, const std::string& label) {
    if (show) {
        if (withText) {
            view_.wait = ControlView::Wait::Text;
            op_.showWait(view_.waitMessage);
        } else {
            view_.wait = ControlView::Wait::Progress;
            op_.showProgress(label);
        }
        op_.pump();
        view_.busyCursor = true;
        view_.toolbarEnabled = view_.mainAreaEnabled = false;
    } else {
        if (view_.wait != ControlView::Wait::Hidden) op_.hideWait();
        view_.wait = ControlView::Wait::Hidden;
        view_.busyCursor = false;
        view_.toolbarEnabled = view_.mainAreaEnabled = !view_.disabledForGood;
    }
}

bool Control::RequireLoaded() {
    if (session_.params.FLoaded) return true;
    op_.message(L(kNotLoadedMessage));
    return false;
}

void Control::TreeView1Click(TreeNode* node) {
    if (!session_.tree) return;
    session_.tree->Select(node);
    session_.tree->TreeView1Click();
}

void Control::ApplyControlTexts() {
    if (!session_.texts.IsSet()) return;
    view_.texts = ApplyTexts(session_.texts, session_.texts.File(), session_.params.FLanguage,
                             ControlFormDescription());
}

bool Control::stop(const std::string& message) {
    // Nobody is left to read a message once the host is closing.
    if (!session_.client.Abandoned()) op_.message(message);
    WaitPanel(false, false);
    state_ = StartupState::Stopped;
    return false;
}

// The language file from the service into FAppDataDir. It arrives under a
// temporary name and replaces the previous file only when it is one: a
// refusal or the login page leaves the previous file as it was.
bool Control::loadLanguageFile() {
    SessionParams& p = session_.params;
    const fs::path file = fs::path(p.FAppDataDir) / kLanguageFileName;
    const fs::path incoming = fs::path(p.FAppDataDir) / (std::string(kLanguageFileName) + ".download");
    std::string shortAnswer;
    if (!session_.client.HttpGetFile(p.FUrl + kLanguageFileName, "", "", incoming, shortAnswer,
                                     session_.client.Settings().languageFileBytes)) {
        p.FErrMsg = TransportErrorMessage(session_.client.HttpError());
        return false;
    }
    std::error_code ec;
    if (!CheckAnswer(AnswerRule::NotStatusOne, session_.client.AnswerLines(), p.FErrMsg)) {
        fs::remove(incoming, ec);
        return false;
    }
    if (!shortAnswer.empty() || !fs::exists(incoming, ec)) {
        // A refusal without status "1" ("NO_FILE", ...) delivers no file.
        p.FErrMsg = ReasonErrorMessage(shortAnswer.empty() ? kLanguageFileName : shortAnswer);
        return false;
    }
    if (fileContains(incoming, kLoginScriptCW00) || fileContains(incoming, kLoginScriptQORVA00)) {
        fs::remove(incoming, ec);
        p.FErrMsg = ExpiredErrorMessage();
        return false;
    }
    fs::rename(incoming, file, ec);
    if (ec) {
        p.FErrMsg = ReasonErrorMessage(file.string() + ": " + ec.message());
        fs::remove(incoming, ec);
        return false;
    }
    return true;
}

void Control::ProbeScanner() {
    ScannerProbe probe = TakeScannerProbe();
    if (!probe) return;
    const ScannerProbeResult result = probe();
    FinishScannerProbe(result);
    // The start-up goes on without the source (its wait panel goes).
    if (result.openFailed) WaitPanel(false, false);
}

Control::ScannerProbe Control::TakeScannerProbe() {
    if (probed_) return {};
    probed_ = true;
    view_.duplexEnabled = false;
    return [factory = options_.scannerFactory, source = session_.ScannerSource, dpi = session_.scan.DPI,
            imageType = session_.scan.ImageType] {
        ScannerProbeResult result;
        std::unique_ptr<Scanner> scanner;
        try {
            scanner = factory(source);
        } catch (const std::exception& e) {
            result.log.push_back("掃描器設定錯誤:" + std::string(e.what()));
            return result;
        }
        if (!scanner || !scanner->available()) return result;
        try {
            scanner->setResolution(dpi);
            scanner->setPixelType(imageType);
            scanner->open();
            result.duplex = scanner->duplexCapability() > 0;
            scanner->close();
        } catch (const std::exception& e) {
            result.log.push_back("掃描器開啟失敗:" + std::string(e.what()));
            result.duplex = false;
            result.openFailed = true;
            try {
                scanner->close();
            } catch (const std::exception&) {
            }
        }
        return result;
    };
}

void Control::FinishScannerProbe(const ScannerProbeResult& result) {
    for (const std::string& line : result.log) session_.Log(line);
    view_.duplexEnabled = result.duplex;
}

std::function<std::vector<ScanSource>()> Control::ScanSourceListTask() const {
    return [lister = options_.sourceLister, source = session_.ScannerSource] { return lister(source); };
}

void Control::logParameters() {
    for (const std::string& line : ParameterLogLines(session_.params)) session_.Log(line);
}

bool Control::Startup() {
    // Once per control.
    if (state_ != StartupState::Created) return state_ == StartupState::Loaded;
    state_ = StartupState::Starting;
    try {
        if (!startSessionDefaults() || !startLanguage()) return false;
        ReferenceLoader loader(session_.tables, session_.client, session_.params, session_.Lookup(),
                               options_.paramKey);
        if (!startReferenceData(loader) || !startStore() || !startSettingsArchives(loader)) return false;
        startFirstTree();
        return true;
    } catch (const std::exception& e) {
        // A folder that cannot be made, a name that would leave its folder,
        // a file that cannot be read: the start-up ends with that message.
        return stop(e.what());
    }
}

// The session's defaults, the commands of the mode, the status bar, the
// service address and the per-user folder.
bool Control::startSessionDefaults() {
    SessionParams& p = session_.params;
    ScanSettings& scan = session_.scan;
    p.FLoaded = false;
    p.FMaxUploadSize = kDefaultMaxUploadSize;
    scan.JpegQuality = kDefaultJpegQuality;
    session_.transfer.FFtpBaseDir.clear();
    session_.FAttachFolder = AttachFolderFor(p);

    // Commands by mode.
    rules_ = RulesOfMode(p.FMode);
    view_.commands = rules_.commands;

    // Page view layout (the window's), then pending messages.
    op_.pump();

    // Status bar and print command.
    view_.status[0] = std::string("Ver") + ProgramVersion();
    view_.status[1] = "Login User:" + p.FUserName;
    if (p.FPrintyn == "Y") view_.commands.PrtLb = true;

    if (p.FFileSizeLimit == 0) p.FFileSizeLimit = 5120;
    if (p.FImgDPI == 0) p.FImgDPI = 300;
    scan.DPI = p.FImgDPI;
    scan.ImageType = ImageTypeForScanColor(p.FScanColor);
    view_.greyChecked = p.FScanColor == 1;

    // The service address.
    if (p.FUrl.empty()) {
        op_.message(kUrlEmptyMessage);
        state_ = StartupState::Stopped;
        return false;
    }
    if (p.FUrl.back() != '/') p.FUrl += '/';

    // The per-user folder, for the operator's account alone: it holds the
    // log and, for a Windows LOCAL_PATH, the case store.
    const fs::path appData = options_.appDataDir.empty() ? AppDataDir() : options_.appDataDir / "";
    p.FAppDataDir = ForceFolders(appData, FolderAccess::OwnerOnly).string();
    KeepOwnerOnly(p.FAppDataDir);
    if (!p.FAppDataDir.empty() && p.FAppDataDir.back() != '/') p.FAppDataDir += '/';
    // The workstation's own transport limits and switches, before the first request.
    ReadLocalTransportSettings(fs::path(p.FAppDataDir) / kLocalSettingsFileName, session_.client.Settings());
    return true;
}

// The language file, the control's interface texts and the parameters that
// cannot be left empty.
bool Control::startLanguage() {
    SessionParams& p = session_.params;
    if (!loadLanguageFile()) return stop(std::string(kLanguageFileError) + p.FErrMsg);

    // Interface texts of the control's form; a later language assignment
    // applies them again.
    view_.texts = ApplyTexts(session_.texts, fs::path(p.FAppDataDir) / kLanguageFileName, p.FLanguage,
                             ControlFormDescription());
    p.OnLanguageChanged = [this] { ApplyControlTexts(); };

    if (p.FWork_no.empty()) {
        op_.message(L("業務別不能為空白,請洽詢程式人員"));
        state_ = StartupState::Stopped;
        return false;
    }
    if (p.FCaseIDLen == 0) op_.message(L("案件編號長度限制不能為空白,請洽詢程式人員"));
    return true;
}

// The reference tables and work parameters from the service. Without a
// local base folder the control stays disabled.
bool Control::startReferenceData(ReferenceLoader& loader) {
    SessionParams& p = session_.params;
    session_.tables.Clear();
    session_.LastInitFormidList.clear();

    SetWaitMessage(L(kLoadingMessage));
    WaitPanel(true, true);

    std::string failure;
    if (!loader.LoadReferenceData(rules_.requestsSamples, &failure)) return stop(L(failure) + p.FErrMsg);
    const WorkParams& work = session_.tables.Params;
    p.FMaxUploadSize = work.MAX_UPLOAD_SIZE;
    ReadScanParameters(work, session_.scan);

    if (work.LOCAL_PATH.empty()) {
        op_.message(L("本機暫存路徑不得為空白"));
        WaitPanel(false, false);
        view_.disabledForGood = true;
        view_.toolbarEnabled = view_.mainAreaEnabled = false;
        state_ = StartupState::Stopped;
        return false;
    }

    // Duplex stays off until the source was probed (ProbeScanner).
    view_.duplexEnabled = false;
    return true;
}

// The store's folders and the log; the modes that work on a handed-over
// case start from an empty store and, where they open an existing case,
// download it.
bool Control::startStore() {
    SessionParams& p = session_.params;
    session_.folders = DeriveStoreFolders(session_.tables.Params.LOCAL_PATH, p);
    // One working directory, one owner: nothing of the store is touched
    // while another session holds it.
    session_.folders.UnitFolder = ForceFolders(session_.folders.UnitFolder, FolderAccess::OwnerOnly);
    std::string holder;
    if (!workDirLock_.TryLock(session_.folders.WorkDir, holder)) {
        session_.Log(std::string(kWorkDirBusyMessage) + (holder.empty() ? "" : " pid=" + holder));
        return stop(L(kWorkDirBusyMessage));
    }
    MakeStoreFolders(session_.folders);

    const fs::path logFile = fs::path(p.FAppDataDir) / kLogFileName;
    session_.log.setLogFile(logFile);
    try {
        TrimLogFile(logFile);
    } catch (const Error&) {
        // An unreadable log is left as it is; new lines are still appended.
    }
    session_.Log("OCX取表data結束");

    SetWaitMessage(L(kLoadingMessage));
    WaitPanel(true, true);
    view_.status[1] = L("登入人員:") + p.FUserName;

    purgeRecovery();
    session_.OpenStore();
    if (!rules_.emptiesWorkDir) return true;

    // The case number becomes a folder name: refuse it before the store is
    // touched.
    requireSafeNameComponent(p.FCaseID, "case number");
    const fs::path workDir = session_.WorkDir();
    // What an earlier session (or a crash) left with undelivered pages is
    // kept in the recovery folder; a case that cannot be moved stops the
    // start-up with the store as it is.
    const std::vector<fs::path> saved = SaveUndeliveredCases(*session_.store, kRecoveryLeftOver);
    if (!saved.empty()) {
        std::string names;
        for (const fs::path& entry : saved)
            names += (names.empty() ? "" : "、") + ReadRecoveryInfo(entry).caseId;
        op_.message(FormatText(L(kLeftOverMovedMessage), {names, saved.front().parent_path().string()}));
    }
    DeleteTree(workDir);
    session_.folders.WorkDir = ForceFolders(workDir);
    session_.OpenStore();
    session_.store->CreateStartCase();
    const fs::path download = ForceFolders(session_.store->CaseDir(p.FCaseID) / "Download");
    if (!rules_.downloadsCase) return true;

    SetWaitMessage(L("案件下載中,請稍候"));
    WaitPanel(true, true);
    session_.FDownloadErrMsg.clear();
    CaseDownloadUi ui;
    ui.showWait = [this](const std::string& text) {
        SetWaitMessage(text);
        WaitPanel(true, true);
    };
    ui.hideWait = [this] { WaitPanel(false, false); };
    ui.message = [this](const std::string& text) { op_.message(text); };
    bool downloaded = false;
    try {
        downloaded = options_.caseDownloader->DownloadCase(session_, ui, download);
    } catch (const Error& e) {
        // A hostile or damaged archive: nothing of it reaches the case.
        return stop(p.FCaseID + L("載入異動影像時,影像檔無法解開:") + e.what());
    }
    if (!downloaded) return stop(p.FCaseID + L("載入異動影像時,網路發生錯誤") + session_.FDownloadErrMsg);
    if (session_.FDownloadFailed) session_.FDownloadFailedCaseID = p.FCaseID;
    PrepareDownloadedCase(session_, download);
    return true;
}

// Entries of the recovery folder older than the retention are removed.
void Control::purgeRecovery() {
    if (options_.recoveryRetentionDays <= 0) return;
    const fs::path folder = RecoveryFolderOf(session_.params.FAppDataDir, session_.WorkDir());
    for (const std::string& id : PurgeRecoveryEntries(folder, options_.recoveryRetentionDays))
        session_.Log("復原資料夾已逾保留天數,刪除:" + (folder / id).string());
}

// The check and key-in settings archives, the upload-time hint and the
// local scanner settings.
bool Control::startSettingsArchives(ReferenceLoader& loader) {
    SessionParams& p = session_.params;
    if (!loader.LoadSettings(SettingsSet::OMR, session_.folders.OmrSite))
        return stop(L("下載檢核定位檔案時,網路發生錯誤!!") + p.FErrMsg);
    if (!loader.LoadSettings(SettingsSet::KeyIn, session_.folders.KeyinSite))
        return stop(L("下載登打定位檔案時,網路發生錯誤!!") + p.FErrMsg);

    const WorkParams& work = session_.tables.Params;
    if (!work.SCAN_HINT.empty()) {
        view_.denialTimeVisible = true;
        view_.denialTimeText = FormatText(work.SCAN_HINT, {work.CASE_IN_TIME});
    }

    LoadScanIni(session_.folders.UnitFolder / kScanIniFileName, work.Scan, session_.scan, session_.scanFile);
    view_.duplexChecked = session_.scan.Duplex;
    return true;
}

// The store check, the first tree (and the first case in the modes on a
// handed-over case); then the control is loaded.
void Control::startFirstTree() {
    // A store kept from an earlier session is checked before the tree reads
    // it (a crash may have left it half-written); first the cases whose last
    // upload never had its answer are settled with the service.
    if (!rules_.emptiesWorkDir) {
        ResolveSentUploads(*this);
        CheckStoreAtStartup();
    }

    if (rules_.buildsTree) {
        session_.tree->BuildTree();
        const TreeNode* root = session_.tree->Root();
        if (rules_.selectsFirstCase && root && !root->Children.empty())
            TreeView1Click(root->Children.front().get());
    }

    session_.params.FLoaded = true;
    state_ = StartupState::Loaded;
    WaitPanel(false, false);

    session_.Log("OCX初始化結束");
    logParameters();
}

}  // namespace qs
