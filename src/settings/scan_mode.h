// The scan modes and the rules that follow from the session's mode and
// warehouse switch, in one place for every layer:
//
//  - the mode code FMode parsed into ScanMode;
//  - per mode, what the start-up does (which commands the operator sees,
//    whether the case store is emptied for the handed-over case, whether
//    that case is downloaded, whether the first case is selected, whether a
//    document tree is built) and the rules the commands apply that hold for
//    a group of modes (ModeRules);
//  - the checks of the mode name FModeName against its localised words;
//  - the attachment folders ("Attach", "S_Attach").
#pragma once

#include <string>
#include <string_view>

#include "settings/session_params.h"

namespace qs {

// The mode codes the system knows (FMode, upper case). Any other text,
// also an empty one, is Other, which behaves as NSCAN at start-up but
// matches none of the rules that name NSCAN.
enum class ScanMode {
    NSCAN,
    RSCAN,
    ESCAN,
    DSCAN,
    SSCAN,
    MSCAN,
    ISCAN,
    ASCAN,
    FSCAN,
    RI_SCAN,
    SAMPLESCAN,
    Other,
};

ScanMode ParseScanMode(std::string_view mode);
// The session's mode, from FMode.
inline ScanMode ModeOf(const SessionParams& params) {
    return ParseScanMode(params.FMode);
}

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
    // ---- start-up ----
    CommandVisibility commands;
    bool emptiesWorkDir = false;    // delete WorkDir, keep only the handed-over case
    bool downloadsCase = false;     // download the handed-over case
    bool selectsFirstCase = false;  // select the first case after building the tree
    bool buildsTree = true;
    bool requestsSamples = false;      // ask the service for the template samples
    bool deletesWorkDirAtEnd = false;  // the downloaded case does not stay on the workstation

    // ---- commands ----
    // A new scan adds pages to the first case of the tree (the handed-over
    // case) instead of starting new cases from divider sheets.
    bool newScanAddsToFirstCase = false;
    // A case emptied by moving all its pages to another case is deleted.
    bool removesEmptiedCase = false;
    // The package names the case's main form (the first page whose form
    // lists the mode in its DIVISION).
    bool findsMainForm = false;
    // The upload asks the service whether the case number is new.
    bool uploadAsksIfNew = false;
    // The upload checks a case first (and holds back a case whose check failed).
    bool uploadChecksCase = true;
    // After one case is sent the host page is told to close.
    bool closesPageAfterUpload = false;
};

ModeRules RulesOfMode(ScanMode mode);
inline ModeRules RulesOfMode(std::string_view mode) {
    return RulesOfMode(ParseScanMode(mode));
}
inline ModeRules RulesOf(const SessionParams& params) {
    return RulesOfMode(ModeOf(params));
}

// ---- the mode name ----
// FModeName is compared with localised words: `texts` is anything that
// gives the interface text of a fixed word through `texts.L(word)` (the
// store, the control, the scan session).

// The mode name "異動件": changes to a case that is already on the server.
template <class Texts>
bool IsChangeModeName(const SessionParams& params, const Texts& texts) {
    return params.FModeName == texts.L("異動件");
}

// A supplement scan: mode ESCAN with the mode name "補件掃描". A copy of a
// document that holds pages the case came with is not written into.
template <class Texts>
bool IsSupplementScan(const SessionParams& params, const Texts& texts) {
    return ModeOf(params) == ScanMode::ESCAN && params.FModeName == texts.L("補件掃描");
}

// Mode ESCAN other than "異動件": removing the pages of a form stops at the
// first page the case came with.
template <class Texts>
bool ProtectsExistingPages(const SessionParams& params, const Texts& texts) {
    return ModeOf(params) == ScanMode::ESCAN && !IsChangeModeName(params, texts);
}

// The mode name "件" (not localised): the tree also shows a literal
// "Attach" folder beside the session's attachment folder.
inline bool ShowsLiteralAttachFolder(const SessionParams& params) {
    return params.FModeName == "件";
}

// ---- attachment folders ----
// Pages classified into no document live in the case's attachment folder:
// "Attach" in warehouse sessions (FIs_In_Wh "Y"), "S_Attach" otherwise. A
// case may hold both (from another session or a download).
inline constexpr char kAttachFolder[] = "Attach";
inline constexpr char kSAttachFolder[] = "S_Attach";

// The session's attachment folder: "Attach" when FIs_In_Wh is "Y", else "S_Attach".
std::string AttachFolderFor(const SessionParams& params);
// Whether a folder (or document) name is one of the two attachment folders;
// names compare exactly, as everywhere in the store.
bool IsAttachFolder(std::string_view name);

}  // namespace qs
