// The mode table: start-up rules, command rules, the mode-name checks and
// the attachment folders.
#include "settings/scan_mode.h"

#include <gtest/gtest.h>

#include <map>

namespace qs {
namespace {

TEST(ScanModeTable, CommandsAndStoreRulesPerMode) {
    // The first six flags are compared with fields of ModeRules itself, the last six with the
    // visibility of single controls in its commands.
    struct Row {
        const char* mode;
        bool emptiesWorkDir, downloadsCase, selectsFirstCase, buildsTree, requestsSamples, deletesAtEnd;
        bool oldCaseRow, pdfBox, duplexBox, newScan, sample, check;
    };
    // Unknown and empty modes get the same values as NSCAN in these columns. ESCAN and DSCAN
    // differ in one of them: DSCAN does not select the first case.
    const Row rows[] = {
        {"NSCAN", false, false, false, true, false, false, true, true, true, true, false, true},
        {"RSCAN", true, false, true, true, false, false, true, true, true, true, false, true},
        {"ESCAN", true, true, true, true, false, true, true, true, true, true, false, true},
        {"DSCAN", true, true, false, true, false, true, true, true, true, true, false, true},
        {"FSCAN", true, false, true, true, false, false, false, false, true, true, false, false},
        {"SAMPLESCAN", false, false, false, false, true, false, false, false, false, false, true, false},
        {"MSCAN", false, false, false, true, false, false, true, true, true, true, false, true},
        {"RI_SCAN", false, false, false, true, false, false, true, true, true, true, false, true},
        {"whatever", false, false, false, true, false, false, true, true, true, true, false, true},
        {"", false, false, false, true, false, false, true, true, true, true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const ModeRules m = RulesOfMode(r.mode);
        EXPECT_EQ(m.emptiesWorkDir, r.emptiesWorkDir);
        EXPECT_EQ(m.downloadsCase, r.downloadsCase);
        EXPECT_EQ(m.selectsFirstCase, r.selectsFirstCase);
        EXPECT_EQ(m.buildsTree, r.buildsTree);
        EXPECT_EQ(m.requestsSamples, r.requestsSamples);
        EXPECT_EQ(m.deletesWorkDirAtEnd, r.deletesAtEnd);
        EXPECT_EQ(m.commands.Panel18, r.oldCaseRow);
        EXPECT_EQ(m.commands.AttFileGB, r.pdfBox);
        EXPECT_EQ(m.commands.ScanDuplexCB, r.duplexBox);
        EXPECT_EQ(m.commands.NewScanBtn, r.newScan);
        EXPECT_EQ(m.commands.SampleScanBtn, r.sample);
        EXPECT_EQ(m.commands.CheckCaseBtn, r.check);
        EXPECT_FALSE(m.commands.PrtLb) << "print comes from the printyn property";
    }
    const CommandVisibility sample = RulesOfMode("SAMPLESCAN").commands;
    // The flags are joined, so one visible control is enough to fail, though the message will not
    // say which.
    EXPECT_FALSE(sample.AddScanBtn || sample.ColorMenuBtn || sample.TransBtn || sample.FC6);
    EXPECT_TRUE(sample.TopToolbar);
}

// The command rules that hold for groups of modes. An unknown mode is not
// NSCAN here: it belongs to no group that lists its modes.
TEST(ScanModeTable, CommandRulesPerMode) {
    // These rules are reached through RulesOf with a SessionParams, where the test above hands the
    // mode name straight to RulesOfMode.
    struct Row {
        const char* mode;
        ScanMode parsed;
        bool addsToFirstCase, removesEmptiedCase, findsMainForm, asksIfNew, checks, closesPage;
    };
    // Read by column: RSCAN, ESCAN and DSCAN add to the first case, NSCAN and DSCAN ask whether
    // the case is new, ESCAN and DSCAN close the page. FSCAN is the one mode that uploads without
    // checks. A trailing blank as in "NSCAN " already makes the mode Other, since names are
    // neither trimmed nor changed in case before the comparison.
    const Row rows[] = {
        {"NSCAN", ScanMode::NSCAN, false, true, true, true, true, false},
        {"RSCAN", ScanMode::RSCAN, true, false, true, false, true, false},
        {"ESCAN", ScanMode::ESCAN, true, false, true, false, true, true},
        {"DSCAN", ScanMode::DSCAN, true, true, true, true, true, true},
        {"SSCAN", ScanMode::SSCAN, false, true, true, false, true, false},
        {"MSCAN", ScanMode::MSCAN, false, true, true, false, true, false},
        {"ISCAN", ScanMode::ISCAN, false, true, false, false, true, false},
        {"ASCAN", ScanMode::ASCAN, false, true, true, false, true, false},
        {"FSCAN", ScanMode::FSCAN, false, false, false, false, false, false},
        {"RI_SCAN", ScanMode::RI_SCAN, false, true, true, false, true, false},
        {"SAMPLESCAN", ScanMode::SAMPLESCAN, false, false, false, false, true, false},
        {"escan", ScanMode::Other, false, false, false, false, true, false},  // FMode is stored upper case
        {"NSCAN ", ScanMode::Other, false, false, false, false, true, false},
        {"", ScanMode::Other, false, false, false, false, true, false},
    };
    for (const Row& r : rows) {
        // The quotes make the empty name and the trailing blank visible in a failure message.
        SCOPED_TRACE(std::string("\"") + r.mode + "\"");
        EXPECT_EQ(ParseScanMode(r.mode), r.parsed);
        SessionParams p;
        p.FMode = r.mode;
        const ModeRules m = RulesOf(p);
        EXPECT_EQ(m.newScanAddsToFirstCase, r.addsToFirstCase);
        EXPECT_EQ(m.removesEmptiedCase, r.removesEmptiedCase);
        EXPECT_EQ(m.findsMainForm, r.findsMainForm);
        EXPECT_EQ(m.uploadAsksIfNew, r.asksIfNew);
        EXPECT_EQ(m.uploadChecksCase, r.checks);
        EXPECT_EQ(m.closesPageAfterUpload, r.closesPage);
    }
}

// Interface texts of a language file that renames the mode names.
struct Texts {
    std::map<std::string, std::string> words;
    // A word without an entry comes back unchanged, so an empty map behaves like an interface in
    // the program's own language.
    std::string L(const std::string& text) const {
        auto it = words.find(text);
        return it == words.end() ? text : it->second;
    }
};

TEST(ScanModeNames, CompareWithTheLocalisedWords) {
    const Texts plain;
    // Stands for a language file that renames both words; the keys are the texts the program asks
    // for.
    const Texts english{{{"異動件", "Changes"}, {"補件掃描", "Supplement"}}};
    struct Row {
        const char* mode;
        const char* name;
        // Held by reference, so plain and english must outlive the rows.
        const Texts& texts;
        bool changes, supplement, protects;
    };
    // Protection is the ESCAN mode without the change name. For example, ESCAN with "異動件" under
    // english compares it with "Changes", finds no match, and so the pages are protected.
    // Supplement and protection go together in the second row because that name is not the change
    // name. The name alone is not enough: NSCAN with "補件掃描" gives neither.
    const Row rows[] = {
        {"ESCAN", "異動件", plain, true, false, false},
        {"ESCAN", "補件掃描", plain, false, true, true},
        {"ESCAN", "一般", plain, false, false, true},
        {"ESCAN", "Changes", english, true, false, false},
        {"ESCAN", "異動件", english, false, false, true},  // the localised word counts, not the original
        {"ESCAN", "Supplement", english, false, true, true},
        {"NSCAN", "補件掃描", plain, false, false, false},
        {"DSCAN", "異動件", plain, true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.mode) + " " + r.name);
        SessionParams p;
        p.FMode = r.mode;
        p.FModeName = r.name;
        EXPECT_EQ(IsChangeModeName(p, r.texts), r.changes);
        EXPECT_EQ(IsSupplementScan(p, r.texts), r.supplement);
        EXPECT_EQ(ProtectsExistingPages(p, r.texts), r.protects);
    }
    // No mode is set here; the answer depends on the mode name. It must equal "件" as a whole, so
    // "案件", which merely ends in it, does not count.
    SessionParams p;
    p.FModeName = "件";
    EXPECT_TRUE(ShowsLiteralAttachFolder(p));
    p.FModeName = "案件";
    EXPECT_FALSE(ShowsLiteralAttachFolder(p));
}

// (AttachFolderFor is tested with the store's folders.)
TEST(AttachFolders, OnlyTheTwoNamesExactly) {
    for (const char* name : {"Attach", "S_Attach"}) EXPECT_TRUE(IsAttachFolder(name)) << name;
    // Differences in case, a suffix such as "(1)" and a prefix such as "X" all disqualify a name,
    // as does the empty string.
    for (const char* name : {"attach", "S_ATTACH", "Attach(1)", "XAttach", "", "APPL0001"})
        EXPECT_FALSE(IsAttachFolder(name)) << name;
}

}  // namespace
}  // namespace qs
