// What the commands that bring pages into the store (the scan session and
// the file import) work on, and how they show the pages they stored.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "reference/ref_tables.h"
#include "settings/operator.h"
#include "settings/scan_settings.h"
#include "settings/session_params.h"
#include "store/doc_tree.h"
#include "store/store_ops.h"

namespace qs {

// How stored pages are shown while scanning (the pane ViewPageBox chooses,
// fit to page).
class ScanDisplay {
  public:
    enum class Smoothing { On, Off, Unchanged };
    virtual ~ScanDisplay() = default;
    // Clears every page pane.
    virtual void ClearPanes() = 0;
    virtual void ShowPage(const std::filesystem::path& file, Smoothing smoothing) = 0;
};

// What a scan session or a file import works on.
struct ScanEnv {
    const SessionParams& params;
    const ScanSettings& settings;
    const RefTables& tables;
    StoreOps& store;
    DocTree& tree;
    Operator& op;
    std::function<std::string(const std::string&)> L;  // LookupMessage
    std::function<void(const std::string&)> log;       // LogLine
    ScanDisplay* display = nullptr;                    // null: nothing is shown
};

}  // namespace qs
