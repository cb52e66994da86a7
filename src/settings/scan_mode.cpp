/*
 * Maps the session's mode code to one ModeRules value, so that other layers read flags instead of
 * comparing codes. ParseScanMode finds the code in a table, and RulesOfMode starts from the
 * struct's defaults, sets the rules shared by groups of modes, then adjusts the commands and
 * start-up steps per mode. The two attachment folder functions depend on the session's warehouse
 * switch or a folder name, not on the mode.
 */
#include "settings/scan_mode.h"

#include <array>
#include <utility>

namespace qs {

namespace {

// The size must equal the number of rows. A spare element would be zero-filled to NSCAN with an
// empty code, and an empty mode text would then parse as NSCAN instead of Other.
constexpr std::array<std::pair<ScanMode, std::string_view>, 11> kModeCodes{{
    {ScanMode::NSCAN, "NSCAN"},
    {ScanMode::RSCAN, "RSCAN"},
    {ScanMode::ESCAN, "ESCAN"},
    {ScanMode::DSCAN, "DSCAN"},
    {ScanMode::SSCAN, "SSCAN"},
    {ScanMode::MSCAN, "MSCAN"},
    {ScanMode::ISCAN, "ISCAN"},
    {ScanMode::ASCAN, "ASCAN"},
    {ScanMode::FSCAN, "FSCAN"},
    {ScanMode::RI_SCAN, "RI_SCAN"},
    {ScanMode::SAMPLESCAN, "SAMPLESCAN"},
}};

}  // namespace

// The comparison is exact, so "nscan" in lower case gives Other.
ScanMode ParseScanMode(std::string_view mode) {
    for (const auto& [m, code] : kModeCodes)
        if (code == mode) return m;
    return ScanMode::Other;
}

ModeRules RulesOfMode(ScanMode mode) {
    using M = ScanMode;
    ModeRules r;
    // These group rules are set ahead of the early returns below, so they hold for SAMPLESCAN and
    // FSCAN too. FSCAN, for example, leaves with uploadChecksCase false.
    r.newScanAddsToFirstCase = mode == M::RSCAN || mode == M::ESCAN || mode == M::DSCAN;
    r.removesEmptiedCase = mode == M::NSCAN || mode == M::ASCAN || mode == M::DSCAN || mode == M::SSCAN ||
                           mode == M::MSCAN || mode == M::RI_SCAN || mode == M::ISCAN;
    r.findsMainForm = mode == M::NSCAN || mode == M::ESCAN || mode == M::ASCAN || mode == M::DSCAN ||
                      mode == M::SSCAN || mode == M::MSCAN || mode == M::RI_SCAN || mode == M::RSCAN;
    r.uploadAsksIfNew = mode == M::NSCAN || mode == M::DSCAN;
    r.uploadChecksCase = mode != M::FSCAN;
    r.closesPageAfterUpload = mode == M::ESCAN || mode == M::DSCAN;

    CommandVisibility& c = r.commands;
    if (mode == M::SAMPLESCAN) {
        // Sample mode swaps the scan commands for the sample one and builds no tree.
        // emptiesWorkDir stays false, so the work folder is kept.
        c.SampleScanBtn = true;
        c.NewScanBtn = c.AddScanBtn = c.ColorMenuBtn = c.CheckCaseBtn = false;
        c.Panel18 = c.TransBtn = c.FC6 = c.ScanDuplexCB = false;
        r.buildsTree = false;
        r.requestsSamples = true;
        return r;
    }
    if (mode == M::FSCAN) {
        // The form as designed.
        r.emptiesWorkDir = true;
        r.selectsFirstCase = true;
        return r;
    }
    // NSCAN and every mode that behaves like it: all commands.
    c.Panel18 = c.AttFileGB = c.ScanDuplexCB = true;
    // Modes without a branch below, such as SSCAN or Other, end with these commands and the
    // default start-up: a tree is built, but nothing is emptied, downloaded or selected.
    c.CheckCaseBtn = true;
    c.MemoBtn = true;  // the scan memo that marks of some forms require
    if (mode == M::RSCAN) {
        r.emptiesWorkDir = true;
        r.selectsFirstCase = true;
    } else if (mode == M::ESCAN) {
        r.emptiesWorkDir = r.downloadsCase = r.selectsFirstCase = r.deletesWorkDirAtEnd = true;
    } else if (mode == M::DSCAN) {
        // Same as ESCAN except that selectsFirstCase stays false.
        r.emptiesWorkDir = r.downloadsCase = r.deletesWorkDirAtEnd = true;
    }
    return r;
}

std::string AttachFolderFor(const SessionParams& params) {
    // Only an exact "Y" picks "Attach"; "y" or an empty switch gives "S_Attach".
    return params.FIs_In_Wh == "Y" ? kAttachFolder : kSAttachFolder;
}

bool IsAttachFolder(std::string_view name) {
    return name == kAttachFolder || name == kSAttachFolder;
}

}  // namespace qs
