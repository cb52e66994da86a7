#include "control/control.h"

#include <exception>
#include <filesystem>

#include "control/control_form.h"
#include "control/sent_uploads.h"
#include "service/reference_data.h"
#include "store/tree_labels.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/safe_name.h"
#include "support/text.h"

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
    if (!options_.caseDownloader)
        options_.caseDownloader = MakeServiceCaseDownloader(options_.paramKey, options_.transport.caFile);
    if (!options_.scannerFactory) options_.scannerFactory = makeScanner;
}

Control::~Control() {
    session_.params.OnLanguageChanged = nullptr;
    if (RulesOfMode(session_.params.FMode).deletesWorkDirAtEnd && !session_.WorkDir().empty()) {
        session_.tree.reset();
        session_.store.reset();
        DeleteTree(session_.WorkDir());
    }
}

PropertyResult Control::SetProperty(std::string_view name, std::string_view text) {
    PropertyResult result = session_.params.SetProperty(name, text, session_.scan);
    // The resolution is also the default that the black-and-white item and
    // the settings dialog's default button apply, whenever it is assigned.
    if (result.ok && AsciiUppered(std::string(name)) == "IMGDPI")
        session_.tables.Params.Scan.DPI = session_.params.FImgDPI;
    return result;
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
    op_.message(message);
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
    if (!session_.client.HttpGetFile(p.FUrl + kLanguageFileName, "", "", incoming, shortAnswer)) {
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
    if (probed_) return;
    probed_ = true;
    view_.duplexEnabled = false;
    std::unique_ptr<Scanner> scanner;
    try {
        scanner = MakeScanner();
    } catch (const std::exception& e) {
        session_.Log("掃描器設定錯誤:" + std::string(e.what()));
        return;
    }
    if (!scanner || !scanner->available()) return;
    try {
        scanner->setResolution(session_.scan.DPI);
        scanner->setPixelType(session_.scan.ImageType);
        scanner->open();
        view_.duplexEnabled = scanner->duplexCapability() > 0;
        scanner->close();
    } catch (const std::exception& e) {
        session_.Log("掃描器開啟失敗:" + std::string(e.what()));
        try {
            scanner->close();
        } catch (const std::exception&) {
        }
        WaitPanel(false, false);
    }
}

void Control::logParameters() {
    const SessionParams& p = session_.params;
    auto shown = [](const PropertyInfo& info, const SessionParams& params) {
        if (info.field == "FData" || info.field == "FVerify") return std::string("*****");
        if (info.text) return params.*(info.text);
        return std::to_string(params.*(info.integer));
    };
    std::string line = "FUrl=" + p.FUrl;
    for (const PropertyInfo& info : PropertyTable()) {
        if (info.field == "FUrl") continue;
        line += "," + std::string(info.field) + "=" + shown(info, p);
        if (info.field == "FCustDocYN") break;
    }
    session_.Log(line);
    session_.Log("FImgDPI=" + std::to_string(p.FImgDPI) + ",FScanColor=" + std::to_string(p.FScanColor) +
                 ",FFileSizeLimit=" + std::to_string(p.FFileSizeLimit) +
                 ",FCaseNoLength=" + std::to_string(p.FCaseNoLength) + ",FImgDelete=" + p.FImgDelete +
                 ",FIsExternal=" + p.FIsExternal + ",FWH_category=" + p.FWH_category +
                 ",FCheck_main_form=" + p.FCheck_main_form + ",FMaxUploadSize=" + p.FMaxUploadSize);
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
    view_.status[0] = std::string("Ver") + kControlVersion;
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

    // The per-user folder.
    const fs::path appData = options_.appDataDir.empty() ? AppDataDir() : options_.appDataDir / "";
    p.FAppDataDir = ForceFolders(appData).string();
    if (!p.FAppDataDir.empty() && p.FAppDataDir.back() != '/') p.FAppDataDir += '/';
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

    session_.OpenStore();
    if (!rules_.emptiesWorkDir) return true;

    // The case number becomes a folder name: refuse it before the store is
    // touched.
    requireSafeNameComponent(p.FCaseID, "case number");
    const fs::path workDir = session_.WorkDir();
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
    PrepareDownloadedCase(session_, download);
    return true;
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
