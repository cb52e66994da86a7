// Session: everything the control keeps from creation to destruction: the
// page's parameters, the scan settings, the interface texts, the log, the
// reference tables, the folders of the case store, the store operations and
// the document tree with its selection, and the transfer information.
// There are no globals: a test makes a Session.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "auxiliary/print_pages.h"
#include "reference/ref_tables.h"
#include "scan/scan_session.h"
#include "scan/scan_settings_file.h"
#include "service/service_client.h"
#include "service/transfer_info.h"
#include "settings/lookup_message.h"
#include "settings/scan_settings.h"
#include "settings/session_params.h"
#include "store/doc_tree.h"
#include "store/store_ops.h"
#include "store/work_dir.h"
#include "support/log_file.h"

namespace qs {

class Session {
  public:
    explicit Session(TransportSettings transport = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SessionParams params;
    ScanSettings scan;
    ScanFileSettings scanFile;  // what FBScan.ini holds besides ScanSettings
    LanguageTexts texts;
    TLogFile log;
    RefTables tables;
    ServiceClient client;
    TransferInfo transfer;

    // The store's folders, known once the start-up has derived them from
    // LOCAL_PATH (StoreReady()).
    StoreFolders folders;
    std::unique_ptr<StoreOps> store;
    std::unique_ptr<DocTree> tree;

    // The session's attachment folder name: "Attach" or "S_Attach".
    std::string FAttachFolder;
    // The source setting of the scanner ("sane:DEVICE", "folder:DIR"; empty
    // for the default device).
    std::string ScannerSource;
    // The scan session's fields (kind, current case and folder, guide and
    // divider FormIDs, first folder), and where stored pages are shown while
    // scanning (null: nowhere, as without a window).
    ScanState scanState;
    ScanDisplay* scanDisplay = nullptr;
    // Detail of the last failed case download.
    std::string FDownloadErrMsg;
    // The handed-over case's download went over HTTPS and failed: the case
    // started empty (see RefusesFailedDownloadCase).
    bool FDownloadFailed = false;
    // That case's number, as the start-up had it: it is not uploaded in
    // this session.
    std::string FDownloadFailedCaseID;
    // Forms the downloaded case already had (mode ESCAN).
    std::vector<std::string> LastInitFormidList;
    // The case check: digests of existing images after the check resized
    // them, and the hidden diagnostics text (the check's trace lines, the
    // newest last, at most kDisplay1Lines kept).
    std::vector<std::string> reSizeExistImgList;
    std::vector<std::string> Display1;
    static constexpr std::size_t kDisplay1Lines = 20000;

    // Printing: the window's (or the runner's) selection window, printer
    // dialog and copy picture; the picture is drawn once and kept.
    PrintHost printHost;
    PageImage copyStamp;

    // The interface text of a fixed text (LookupMessage).
    std::string L(const std::string& text) const { return texts.LookupMessage(text); }
    TextLookup Lookup() const {
        return [this](const std::string& text) { return texts.LookupMessage(text); };
    }

    // Writes LogLine (with the current case) + text. Failures to write are
    // not reported: the log never stops a command.
    void Log(const std::string& text) const;

    bool StoreReady() const { return store != nullptr; }
    const std::filesystem::path& WorkDir() const { return folders.WorkDir; }
    // Makes the store operations and the (empty) tree on folders.WorkDir.
    void OpenStore();

    // The case number of the current selection (empty when none).
    std::string CurrentCaseID() const { return tree ? tree->Current.FCurCaseID : std::string(); }
};

}  // namespace qs
