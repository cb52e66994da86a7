#include "control/scan_mode.h"

namespace qs {

ModeRules RulesOfMode(std::string_view mode) {
    ModeRules r;
    CommandVisibility& c = r.commands;
    if (mode == kModeSAMPLESCAN) {
        c.SampleScanBtn = true;
        c.NewScanBtn = c.AddScanBtn = c.ColorMenuBtn = c.CheckCaseBtn = false;
        c.Panel18 = c.TransBtn = c.FC6 = c.ScanDuplexCB = false;
        r.buildsTree = false;
        r.requestsSamples = true;
        return r;
    }
    if (mode == kModeFSCAN) {
        // The form as designed.
        r.emptiesWorkDir = true;
        r.selectsFirstCase = true;
        return r;
    }
    // NSCAN and every mode that behaves like it: all commands.
    c.Panel18 = c.AttFileGB = c.ScanDuplexCB = true;
    c.CheckCaseBtn = true;
    c.MemoBtn = true;  // the scan memo that marks of some forms require
    if (mode == kModeRSCAN) {
        r.emptiesWorkDir = true;
        r.selectsFirstCase = true;
    } else if (mode == kModeESCAN) {
        r.emptiesWorkDir = r.downloadsCase = r.selectsFirstCase = r.deletesWorkDirAtEnd = true;
    } else if (mode == kModeDSCAN) {
        r.emptiesWorkDir = r.downloadsCase = r.deletesWorkDirAtEnd = true;
    }
    return r;
}

}  // namespace qs
