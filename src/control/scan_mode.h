// The scan modes and what each one does at start-up: which commands the
// operator sees, whether the case store is emptied for the handed-over case,
// whether that case is downloaded, whether the first case is selected, and
// whether a document tree is built.
#pragma once

#include <string>
#include <string_view>

namespace qs {

// The mode codes the system knows (FMode, upper case). Any other text
// behaves as NSCAN.
inline constexpr const char* kModeNSCAN = "NSCAN";
inline constexpr const char* kModeRSCAN = "RSCAN";
inline constexpr const char* kModeESCAN = "ESCAN";
inline constexpr const char* kModeDSCAN = "DSCAN";
inline constexpr const char* kModeSSCAN = "SSCAN";
inline constexpr const char* kModeMSCAN = "MSCAN";
inline constexpr const char* kModeISCAN = "ISCAN";
inline constexpr const char* kModeASCAN = "ASCAN";
inline constexpr const char* kModeFSCAN = "FSCAN";
inline constexpr const char* kModeRI_SCAN = "RI_SCAN";
inline constexpr const char* kModeSAMPLESCAN = "SAMPLESCAN";

// Which commands and boxes are visible. The defaults are the form as
// designed: top toolbar, scan options row and duplex box visible; the
// old-case row, the PDF box, the sample, memo and check commands hidden.
struct CommandVisibility {
    bool TopToolbar = true;
    bool ScanOptionsRow = true;
    bool ScanDuplexCB = true;
    bool Panel18 = false;    // the old-case row
    bool AttFileGB = false;  // the PDF attachment box, with its splitter
    bool SampleScanBtn = false;
    bool MemoBtn = false;  // the memo command
    bool CheckCaseBtn = false;
    bool NewScanBtn = true;
    bool AddScanBtn = true;
    bool ColorMenuBtn = true;  // the colour menu button
    bool TransBtn = true;
    bool FC6 = true;     // the delete button
    bool PrtLb = false;  // print; shown when the page asks for it (printyn)
};

struct ModeRules {
    CommandVisibility commands;
    bool emptiesWorkDir = false;    // delete WorkDir, keep only the handed-over case
    bool downloadsCase = false;     // download the handed-over case
    bool selectsFirstCase = false;  // select the first case after building the tree
    bool buildsTree = true;
    bool requestsSamples = false;      // ask the service for the template samples
    bool deletesWorkDirAtEnd = false;  // the downloaded case does not stay on the workstation
};

ModeRules RulesOfMode(std::string_view mode);

}  // namespace qs
