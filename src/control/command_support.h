// Small helpers shared by the classification, editing and import commands.
#pragma once

#include <string>

#include "check/check_state.h"
#include "control/control.h"
#include "store/tree_labels.h"

namespace qs::commands {

// The case label after a change: "%s-%d頁".
inline void relabelCase(Control& control, TreeNode* caseNode, const std::string& caseId) {
    control.session().tree->RelabelCase(caseNode, caseId);
}

inline bool storeReady(Control& control) {
    return control.session().StoreReady() && control.session().tree != nullptr;
}

// Hides the wait panel when the command ends, however it ends.
class WaitGuard {
  public:
    explicit WaitGuard(Control& control) : control_(control) {}
    ~WaitGuard() { control_.WaitPanel(false, false); }
    WaitGuard(const WaitGuard&) = delete;
    WaitGuard& operator=(const WaitGuard&) = delete;

  private:
    Control& control_;
};

}  // namespace qs::commands
