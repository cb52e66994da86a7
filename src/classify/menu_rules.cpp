/*
 * Works out from the store, the session's parameters and the tree which menu items are shown and
 * which are greyed. Each function starts from the default state, hidden but enabled, and then
 * shows or locks items, so a hidden item may still read as enabled. Both menus ask one shared
 * helper whether a document folder is linked.
 */
#include "classify/menu_rules.h"

#include <algorithm>

#include "settings/scan_mode.h"
#include "store/case_files.h"
#include "store/doc_tree.h"
#include "store/page_name.h"
#include "store/store_ops.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// An empty case path or a folder name that cannot form a path is answered before the store is
// asked. A link that cannot be read counts as none, so a failing read does not keep the menu from
// opening.
bool hasToLink(const StoreOps& store, const fs::path& caseDir, const std::string& folder) {
    if (caseDir.empty() || !isSafeNameComponent(folder)) return false;
    try {
        return !store.ReadUseCaseLink('T', caseDir, folder).empty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

TreeMenuState PopupMenu1State(const StoreOps& store, const DocTree& tree) {
    TreeMenuState m;
    const SessionParams& p = store.Params();
    if (ModeOf(p) == ScanMode::SAMPLESCAN || tree.Selected == nullptr) return m;
    const bool edits = IsChangeModeName(p, store);
    const bool nscan = ModeOf(p) == ScanMode::NSCAN;
    // Anything but "N" allows deletion, and a session that IsChangeModeName accepts overrides even
    // "N", so that test has to come last.
    bool deleteRule = true;
    if (p.FImgDelete == "N") deleteRule = false;
    if (p.FImgDelete == "Y") deleteRule = true;
    if (edits) deleteRule = true;

    const int level = tree.Selected->Level();
    const fs::path caseDir = tree.Current.FCurCasePath;
    const bool folderLinked = level >= 2 && hasToLink(store, caseDir, tree.Current.FCurDocFolder);
    switch (level) {
        case 0:
            m.PM101.visible = nscan || edits;
            m.PM103.visible = m.PM104.visible = nscan;
            break;
        case 1: {
            m.PM101.visible = deleteRule && !(ModeOf(p) == ScanMode::ESCAN && !edits);
            // One linked folder is enough to lock PM101 for the whole case. If the document list
            // cannot be read, linked stays false.
            bool linked = false;
            try {
                for (const CaseDocEntry& e : ReadCaseDocList(caseDir))
                    if (hasToLink(store, caseDir, e.folder)) linked = true;
            } catch (const std::exception&) {
            }
            m.PM101.enabled = !linked;
            m.PM102.visible = nscan;
            m.PM103.visible = m.PM104.visible = true;
            break;
        }
        case 2: {
            m.PM101.visible = deleteRule;
            m.PM101.enabled = !folderLinked;
            m.PM102.visible = nscan;
            const std::string base = BaseDocNo(tree.Current.FCurDocFolder);
            if (!IsAttachFolder(base)) {
                int copies = 1;
                try {
                    copies = store.CopiesOf(tree.Current.FCurCaseID, tree.Current.FCurDocFolder);
                } catch (const std::exception&) {
                }
                // A divided document with one copy hides the item and with two shows it, unless
                // the prefix applies; an undivided one shows it at any count. A failed count
                // stands as 1.
                m.PM111.visible = copies > 1 || !store.IsDividedDoc(base) || base.starts_with("ZZZZZ");
            }
            break;
        }
        case 3: {
            m.PM101.visible = deleteRule;
            m.PM101.enabled = !folderLinked;
            m.PM102.visible = nscan;
            m.PM103.visible = true;
            m.PM104.visible = true;
            m.PM104.enabled = !folderLinked;
            // Needs at least one current page of the selected form; otherwise there is nothing to
            // reclassify.
            m.PM108.visible = std::any_of(
                tree.CurPageList.begin(), tree.CurPageList.end(),
                [&tree](const std::string& page) { return FormIDOfPage(page) == tree.Current.FCurFormID; });
            m.PM108.enabled = !folderLinked;
            break;
        }
        default:
            break;
    }
    return m;
}

ThumbMenuState PopupMenu6State(const StoreOps& store, const DocTree& tree,
                               const std::vector<fs::path>& selected) {
    ThumbMenuState m;
    const SessionParams& p = store.Params();
    m.PM601.visible = m.PM602.visible = m.PM605.visible = true;
    const std::string doc =
        tree.Current.FCurDocNo.empty() ? BaseDocNo(tree.Current.FCurDocFolder) : tree.Current.FCurDocNo;
    if (IsAttachFolder(doc) && p.FCustDocYN != "N") m.PM604.visible = true;
    if (IsChangeModeName(p, store)) {
        // Items start enabled, so only "N" has an effect here, and only in such a session.
        if (p.FImgDelete == "Y") m.PM605.enabled = true;
        if (p.FImgDelete == "N") m.PM605.enabled = false;
    }
    // One page in a linked folder locks both items for the whole selection, so the search ends
    // there. A page whose folder cannot be told is passed over.
    for (const fs::path& page : selected) {
        if (tree.Current.FCurCaseID.empty()) break;
        std::string folder;
        try {
            folder = store.DocFolderOfPath(page.parent_path(), tree.Current.FCurCaseID);
        } catch (const std::exception&) {
            continue;
        }
        if (hasToLink(store, store.CaseDir(tree.Current.FCurCaseID), folder)) {
            m.PM601.enabled = false;
            m.PM605.enabled = false;
            break;
        }
    }
    return m;
}

}  // namespace qs
