// Classification, editing and import commands of the headless runner. Each
// runs the window's command on the tree's selection (select PATH first),
// refusing, like the menus, what the menus would not offer there:
//
//   pages                       the selected node's thumbnails, strip order
//   pick N[,N...]               selects thumbnails by 1-based position
//   classify FORMID             the strip's "歸類" on the picked thumbnails
//   classify-custom NAME        the strip's "歸類至自訂文件"
//   reclassify FORMID           the tree's "歸類" on the selected form node
//   reclassify-custom NAME      the same into a new custom document
//   delete                      the tree's "刪除" on the selected node
//   delete-pages                the strip's "刪除" on the picked thumbnails
//   renumber CASEID             "修改案件編號"
//   copies N                    "修改份數"
//   move CASEID/DOCFOLDER/FORMID  the picked thumbnails dropped on that form node
//   reorder FROM TO             thumbnail FROM dropped on thumbnail TO
//   import FILE                 "從檔案加入影像(File)" with that file
//   attach FILE...              the attachment panel's "加入"
//   detach NAME...              its "移除" with those entries selected
//   open-attachment NAME        a double click on the entry (prints the file)
//   credit yes|no               "是否新增授信卷"
#include <ostream>
#include <sstream>

#include "classify/doc_list_model.h"
#include "control/control.h"
#include "control/headless_runner.h"
#include "control/scripted_operator.h"
#include "store/tree_labels.h"
#include "viewer/viewer_model.h"

namespace {

namespace fs = std::filesystem;
using qs::Control;
using Args = std::vector<std::string>;

// Each command calls this first, because the code after it dereferences the session's store and
// tree without further checks. The tree pointer is tested before Selected is read through it. A
// refusal prints its reason under the command's name, and the command then returns false.
bool ready(Control& control, const std::string& name, std::ostream& out) {
    if (!control.session().StoreReady() || !control.session().tree) {
        out << name << ": the case store is not ready\n";
        return false;
    }
    if (!control.session().tree->Selected) {
        out << name << ": nothing is selected (select PATH first)\n";
        return false;
    }
    return true;
}

// Callers pass an item of a menu state computed just before, so the answer fits the present
// selection and picks. The message tells an item that is shown but greyed from one that is not
// shown at all.
bool offered(const qs::MenuItemState& item, const std::string& name, std::ostream& out) {
    if (item.offered()) return true;
    out << name << ": the menu does not offer this here (" << (item.visible ? "disabled" : "hidden") << ")\n";
    return false;
}

// Gives null when the control's operator is of another kind. Callers then queue no answer and
// still run the click, leaving any question to that operator.
qs::ScriptedOperator* scripted(Control& control) {
    return dynamic_cast<qs::ScriptedOperator*>(&control.op());
}

// The thumbnails the window's strip shows for the selection.
std::vector<fs::path> stripPages(Control& control) {
    // A new viewer model is built at every call, so the list follows the tree's selection and the
    // store as they are now. Nothing is cached, which is why commands that change pages can call
    // this again to print the new order.
    qs::Session& s = control.session();
    qs::ViewerModel viewer(*s.store, s.scan);
    viewer.ShowTreeSelection(*s.tree);
    std::vector<fs::path> pages;
    // Thumbnails without a file are left out, so the positions the commands take count page files
    // only.
    for (const qs::Thumbnail& t : viewer.Thumbs)
        if (!t.File.empty()) pages.push_back(t.File);
    return pages;
}

// The runner has no viewer window, so the page picked last stands for the one on show; with no
// picks the path is empty.
fs::path shownPage(Control& control) {
    return control.RunnerPickedPages.empty() ? fs::path() : control.RunnerPickedPages.back();
}

// Turns a 1-based position into a number and writes `position` only on success. With a count of 5,
// "3" gives 3, while "0", "6" and "3x" are refused.
bool parsePosition(const std::string& text, std::size_t count, std::size_t& position) {
    try {
        std::size_t used = 0;
        const long n = std::stol(text, &used);
        // stol stops at the first character it cannot use, so the used length must equal the
        // text's length. The test for n < 1 comes before the cast, since a negative number would
        // become a huge unsigned one.
        if (used != text.size() || n < 1 || static_cast<std::size_t>(n) > count) return false;
        position = static_cast<std::size_t>(n);
        return true;
    } catch (const std::exception&) {
        // stol throws on text without a number and on a number too large for long; both count as a
        // bad position.
        return false;
    }
}

// Run after a classification, this shows where the tree's selection has ended up, so a script can
// see the result without another command.
void printSelection(Control& control, std::ostream& out) {
    const qs::DocTree& tree = *control.session().tree;
    out << "selected: case=" << tree.Current.FCurCaseID << " folder=" << tree.Current.FCurDocFolder
        << " form=" << tree.Current.FCurFormID << " pages=" << tree.CurPageList.size() << "\n";
}

bool runPages(Control& control, const Args&, std::ostream& out) {
    if (!ready(control, "pages", out)) return false;
    for (const fs::path& p : stripPages(control)) out << p.filename().string() << "\n";
    return true;
}

bool runPick(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "pick", out)) return false;
    // All positions are checked against one reading of the strip. The picks are kept in the order
    // typed: "3,1" stores page 3 and then page 1, which makes page 1 the shown page, and a
    // repeated position is stored twice.
    const std::vector<fs::path> pages = stripPages(control);
    std::vector<fs::path> picked;
    std::stringstream list(args.at(0));
    std::string item;
    while (std::getline(list, item, ',')) {
        std::size_t n = 0;
        if (!parsePosition(item, pages.size(), n)) {
            out << "pick: \"" << item << "\" is not a thumbnail (1.." << pages.size() << ")\n";
            return false;
        }
        picked.push_back(pages[n - 1]);
    }
    // Replaced only after every item has been accepted, so a bad position leaves the earlier picks
    // as they were. The picks are stored as paths and stay in the control for later commands.
    control.RunnerPickedPages = picked;
    out << "picked:";
    for (const fs::path& p : picked) out << " " << p.filename().string();
    out << "\n";
    return true;
}

// A picker that chooses `formId` as the operator would click its row.
Control::FormPickerDialog pickerChoosing(const std::string& formId, bool& found) {
    // The dialog is a callback that works on the picker's model directly. `found` reports
    // separately whether the form was in the list, since a false result may also come from
    // Confirm. Both strings and flag are held by reference, so the callback must not outlive the
    // caller's variables.
    return [formId, &found](qs::TDocListModel& model) {
        found = model.SelectFormID(formId);
        std::string message;
        return found && model.Confirm(message);
    };
}

// The menu state is asked with the picks, as the strip's menu depends on them, and the click then
// gets the same picks, the shown page and a callback in place of the picker window.
bool runClassify(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "classify", out)) return false;
    if (!offered(control.PopupMenu6Popup(control.RunnerPickedPages).PM601, "classify", out)) return false;
    if (control.RunnerPickedPages.empty()) {
        out << "classify: no thumbnail is picked (pick N first)\n";
        return false;
    }
    bool found = false;
    control.PM601Click(control.RunnerPickedPages, shownPage(control), pickerChoosing(args.at(0), found));
    if (!found) {
        out << "classify: the picker does not offer " << args.at(0) << "\n";
        return false;
    }
    // The picks are cleared once the picker has found the form, as the paths were taken before the
    // change. When the form is not offered they are kept, so another FORMID can be tried without
    // picking again.
    control.RunnerPickedPages.clear();
    printSelection(control, out);
    return true;
}

bool runClassifyCustom(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "classify-custom", out)) return false;
    if (!offered(control.PopupMenu6Popup(control.RunnerPickedPages).PM602, "classify-custom", out))
        return false;
    // The name must be waiting before the click, because the operator is asked for it while
    // PM602Click runs.
    if (auto* op = scripted(control)) op->answerNextInput(args.at(0));
    control.PM602Click(control.RunnerPickedPages);
    control.RunnerPickedPages.clear();
    printSelection(control, out);
    return true;
}

// Works on the form node selected in the tree, not on the picks. These only supply the shown page
// and are left in place afterwards.
bool runReclassify(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "reclassify", out)) return false;
    if (!offered(control.PopupMenu1Popup().PM108, "reclassify", out)) return false;
    bool found = false;
    control.PM108Click(shownPage(control), pickerChoosing(args.at(0), found));
    if (!found) {
        out << "reclassify: the picker does not offer " << args.at(0) << "\n";
        return false;
    }
    printSelection(control, out);
    return true;
}

bool runReclassifyCustom(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "reclassify-custom", out)) return false;
    if (!offered(control.PopupMenu1Popup().PM108, "reclassify-custom", out)) return false;
    const std::string name = args.at(0);
    // Here the name goes in through the picker's search text with the custom box ticked, unlike
    // classify-custom, which answers an input question. The callback refers to the local `name`,
    // which lives until the click has returned.
    control.PM108Click(shownPage(control), [&name](qs::TDocListModel& model) {
        model.SetSearchText(name);
        model.CustomChecked = true;
        std::string message;
        return model.Confirm(message);
    });
    printSelection(control, out);
    return true;
}

// The target is whatever node is selected, from a single form up to the root, so the select
// command before it decides how much is deleted.
bool runDelete(Control& control, const Args&, std::ostream& out) {
    if (!ready(control, "delete", out)) return false;
    if (!offered(control.PopupMenu1Popup().PM101, "delete", out)) return false;
    control.PM101Click();
    return true;
}

bool runDeletePages(Control& control, const Args&, std::ostream& out) {
    if (!ready(control, "delete-pages", out)) return false;
    if (!offered(control.PopupMenu6Popup(control.RunnerPickedPages).PM605, "delete-pages", out)) return false;
    // The deleted files must not stay among the picks, or a later command would be handed paths
    // that no longer stand for pages of the strip.
    control.PM605Click(control.RunnerPickedPages);
    control.RunnerPickedPages.clear();
    return true;
}

bool runRenumber(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "renumber", out)) return false;
    if (!offered(control.PopupMenu1Popup().PM102, "renumber", out)) return false;
    // The new number is queued as the answer to the input question, so it takes the same way
    // through PM102Click as a typed one.
    if (auto* op = scripted(control)) op->answerNextInput(args.at(0));
    control.PM102Click();
    return true;
}

bool runCopies(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "copies", out)) return false;
    if (!offered(control.PopupMenu1Popup().PM111, "copies", out)) return false;
    // The number is passed on as text without a check here; judging it is left to the code behind
    // the click.
    if (auto* op = scripted(control)) op->answerNextInput(args.at(0));
    control.PM111Click();
    return true;
}

// Finds the form node named by a path of exactly three parts. For "C1/D2/F3" the slashes are at 2
// and 5, which gives case "C1", folder "D2" and form "F3". The node returned still belongs to the
// tree, so the pointer should be used before the tree changes.
qs::TreeNode* formNodeAt(Control& control, const std::string& path, std::string& error) {
    const std::size_t a = path.find('/');
    // Without a first slash, npos is carried over to `b`. Searching from a + 1 would wrap round to
    // 0 instead.
    const std::size_t b = a == std::string::npos ? a : path.find('/', a + 1);
    if (b == std::string::npos || path.find('/', b + 1) != std::string::npos) {
        error = "\"" + path + "\" is not CASEID/DOCFOLDER/FORMID";
        return nullptr;
    }
    const std::string caseId = path.substr(0, a), folder = path.substr(a + 1, b - a - 1),
                      formId = path.substr(b + 1);
    qs::TreeNode* caseNode = control.session().tree->FindCaseNode(caseId);
    if (!caseNode) {
        error = "no case \"" + caseId + "\" in the tree";
        return nullptr;
    }
    // The search does not stop at the first document node with the right folder; if the form is
    // not below it, later nodes with the same folder are tried too.
    for (const auto& doc : caseNode->Children) {
        if (doc->DocFolder != folder) continue;
        for (const auto& form : doc->Children)
            if (form->FormID == formId) return form.get();
    }
    error = "no form node \"" + path + "\" in the tree";
    return nullptr;
}

// A drop has no menu item to ask, so AcceptsDrop takes the place of the `offered` check. The
// target is named by path and need not be the selected node.
bool runMove(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "move", out)) return false;
    if (control.RunnerPickedPages.empty()) {
        out << "move: no thumbnail is picked (pick N first)\n";
        return false;
    }
    std::string error;
    qs::TreeNode* target = formNodeAt(control, args.at(0), error);
    if (!target) {
        out << "move: " << error << "\n";
        return false;
    }
    if (!control.session().tree->AcceptsDrop(target, true, shownPage(control))) {
        out << "move: the form node does not accept these pages\n";
        return false;
    }
    const bool moved = control.TreeView1DragDrop(target, control.RunnerPickedPages);
    // Cleared whether or not anything moved, so every attempt that gets as far as the drop needs a
    // new pick. "nothing moved" is a result and not a refusal: the command still returns true.
    control.RunnerPickedPages.clear();
    out << "move: " << (moved ? "moved" : "nothing moved") << "\n";
    return true;
}

// Both positions are looked up in the same strip list, taken before the drop, so TO means the
// place as it was before FROM was moved.
bool runReorder(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "reorder", out)) return false;
    const std::vector<fs::path> pages = stripPages(control);
    std::size_t from = 0, to = 0;
    if (!parsePosition(args.at(0), pages.size(), from) || !parsePosition(args.at(1), pages.size(), to)) {
        out << "reorder: positions must lie in 1.." << pages.size() << "\n";
        return false;
    }
    if (!control.ThumbnailDragDrop(pages[from - 1], pages[to - 1])) {
        out << "reorder: not possible here (a document node and two different pages are needed)\n";
        return false;
    }
    control.RunnerPickedPages.clear();
    // The strip is read again, because `pages` still holds the order from before the drop.
    for (const fs::path& p : stripPages(control)) out << p.filename().string() << "\n";
    return true;
}

// Having nothing to undo is reported but still returns true. The new strip is printed only after a
// real change.
bool runUndo(Control& control, const Args&, std::ostream& out) {
    if (!ready(control, "undo", out)) return false;
    const bool undone = control.UndoLastPageChange();
    out << "undo: " << (undone ? "undone" : "nothing undone") << "\n";
    if (undone)
        for (const fs::path& p : stripPages(control)) out << p.filename().string() << "\n";
    return true;
}

bool runImport(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "import", out)) return false;
    if (!offered(control.PopupMenu1Popup().PM104, "import", out)) return false;
    // The file is queued as the answer to the open dialog, which PM104Click asks for while it
    // runs.
    if (auto* op = scripted(control)) op->answerNextOpen({args.at(0)});
    control.PM104Click();
    return true;
}

// Reads the list from the tree's panel after the click, so it shows what is attached now and not
// what was asked for.
void printAttachments(Control& control, std::ostream& out) {
    out << "attachments:";
    for (const std::string& name : control.session().tree->Panel.AttachList) out << " [" << name << "]";
    out << "\n";
}

bool runAttach(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "attach", out)) return false;
    // Attaching is governed by the panel's button and not by a menu, so its enabled state is
    // checked in place of `offered`.
    if (!control.session().tree->Panel.AttachAddEnabled) {
        out << "attach: the attachment panel's \"加入\" is disabled here\n";
        return false;
    }
    // All names go in as one answer, like several files marked in a single open dialog.
    if (auto* op = scripted(control)) op->answerNextOpen(args);
    control.AddAttFileLBClick();
    printAttachments(control, out);
    return true;
}

bool runDetach(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "detach", out)) return false;
    // The names stand for the entries selected in the list and are handed straight to the click.
    // The list printed afterwards shows which ones are left.
    control.DelAttFileLBClick(args);
    printAttachments(control, out);
    return true;
}

bool runOpenAttachment(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "open-attachment", out)) return false;
    control.AttListBoxDblClick(args.at(0));
    return true;
}

// The word is checked before the panel, so a mistyped answer is reported as such even where the
// choice is disabled.
bool runCredit(Control& control, const Args& args, std::ostream& out) {
    if (!ready(control, "credit", out)) return false;
    const std::string& answer = args.at(0);
    if (answer != "yes" && answer != "no") {
        out << "credit: answer yes or no\n";
        return false;
    }
    if (!control.session().tree->Panel.CreditChoiceEnabled) {
        out << "credit: the choice \"是否新增授信卷\" is disabled here\n";
        return false;
    }
    // The click handler expects the label of the chosen button and not yes or no, so the answer is
    // turned into that label through the control's L.
    control.AddCredit1RGClick(control.L(answer == "yes" ? "是" : "否"));
    // Prints the answer held by the store, not the word typed, so the output confirms what the
    // click has left there.
    out << "credit: " << control.session().store->FCreditAnswer << "\n";
    return true;
}

}  // namespace

// The number before the handler is its argument count and must fit what the handler reads with
// args.at: 0 here, 1 for pick, 2 for the FROM and TO of reorder.
QS_RUNNER_COMMAND("pages", "pages",
                  "prints the selected node's thumbnails, one page file a line, in strip order", 0, runPages);
QS_RUNNER_COMMAND("pick", "pick N[,N...]", "selects thumbnails of the strip by 1-based position", 1, runPick);
QS_RUNNER_COMMAND("classify", "classify FORMID", "classifies the picked thumbnails to that form", 1,
                  runClassify);
QS_RUNNER_COMMAND("classify-custom", "classify-custom NAME",
                  "classifies the picked thumbnails into a new custom document", 1, runClassifyCustom);
QS_RUNNER_COMMAND("reclassify", "reclassify FORMID", "reclassifies every page of the selected form node", 1,
                  runReclassify);
QS_RUNNER_COMMAND("reclassify-custom", "reclassify-custom NAME",
                  "reclassifies the selected form node into a new custom document", 1, runReclassifyCustom);
QS_RUNNER_COMMAND("delete", "delete", "deletes the selected node (root, case, document or form)", 0,
                  runDelete);
QS_RUNNER_COMMAND("delete-pages", "delete-pages", "deletes the picked thumbnails", 0, runDeletePages);
QS_RUNNER_COMMAND("renumber", "renumber CASEID", "gives the selected case a new case number", 1, runRenumber);
QS_RUNNER_COMMAND("copies", "copies N", "sets the copies of the selected document folder", 1, runCopies);
QS_RUNNER_COMMAND("move", "move CASEID/DOCFOLDER/FORMID", "drops the picked thumbnails on that form node", 1,
                  runMove);
QS_RUNNER_COMMAND("reorder", "reorder FROM TO", "drops thumbnail FROM on thumbnail TO (document node)", 2,
                  runReorder);
QS_RUNNER_COMMAND("undo", "undo", "undoes the last reorder or move of pages (as Ctrl+Z in the window)", 0,
                  runUndo);
QS_RUNNER_COMMAND("import", "import FILE", "imports an image file (TIFF, JPEG, PNG) on the selected node", 1,
                  runImport);
// -1 goes with the commands that take a list of names. Their handlers pass the whole of `args` on
// and index nothing.
QS_RUNNER_COMMAND("attach", "attach FILE...", "attaches PDF files to the selected case", -1, runAttach);
QS_RUNNER_COMMAND("detach", "detach NAME...", "removes the named attachments of the selected case", -1,
                  runDetach);
QS_RUNNER_COMMAND("open-attachment", "open-attachment NAME",
                  "opens an attachment as a double click does (the runner prints the file)", 1,
                  runOpenAttachment);
QS_RUNNER_COMMAND("credit", "credit yes|no", "answers \"是否新增授信卷\" for the selected case", 1,
                  runCredit);
