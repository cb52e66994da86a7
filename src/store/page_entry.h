// How a page enters the case store. The scan, the file import and every
// page move (classification, reclassification, pages dropped on a form)
// take the same steps, in this order:
//
//   1. the case folder and the document folder are made; a document folder
//      new to the case is first registered in "CaseDocNo.dat" with one copy
//      (never an attachment folder, never a second time);
//   2. a case new to the store is listed in "CaseList.dat" and receives the
//      current credit-volume answer (RegisterCase; the caller decides when
//      a case is new);
//   3. the page's name is chosen: NNN[_FormID]ext, NNN the folder's page
//      count + 1, moving on past a name a file already holds (a listed page
//      whose number is out of step, or a page a crash left unlisted, which
//      is listed now rather than overwritten);
//   4. the case's check result is thrown away (ResetCheckResult): the case
//      is about to change, and a kill after this step only costs a check;
//   5. the page file is written in full (atomically);
//   6. the line that names it is appended to the folder's "Context.dat".
//
// A kill between 5 and 6 leaves an unlisted page file, never a line naming
// a missing one; the store doctor lists it again. A failed write lists
// nothing; a list that cannot be written takes the new file away again.
//
// A page that moves leaves its source only after its copy is written and
// listed, and it leaves the way every removal does (StoreOps::RemovePage:
// the line first, then the file renamed aside and deleted).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qs {

class StoreOps;

// A page's place in the store.
struct PageSlot {
    std::string caseId;
    std::string docFolder;      // the attachment folder by its name, never empty
    std::filesystem::path dir;  // the document folder on disk
    std::string name;           // NNN[_FormID]ext
    std::filesystem::path Path() const { return dir / name; }
};

class PageEntry {
  public:
    explicit PageEntry(StoreOps& store);

    // Step 1: makes the document folder `docFolder` (empty: the attachment
    // folder) of `caseId`, registering it first when it is new. Returns its
    // path. Throws UnsafeNameError for a case or folder name that cannot be
    // a path component.
    std::filesystem::path PrepareFolder(const std::string& caseId, const std::string& docFolder);

    // Step 2: lists the case in "CaseList.dat" unless it is there and
    // writes its "CaseIndex.dat". True when the line was added.
    bool RegisterCase(const std::string& caseId);

    // Steps 1 and 3: the folder made and the name of the next page of
    // `formId` (empty: no form) with `extension` (".tif", ".jpg", ...).
    PageSlot Reserve(const std::string& caseId, const std::string& docFolder, const std::string& formId,
                     const std::string& extension);

    // Steps 4 to 6 for a reserved slot. Throws qs::Error when the file or
    // its line cannot be written (nothing is then listed).
    void Commit(const PageSlot& slot, std::string_view bytes);

    // Reserve and Commit in one.
    PageSlot Enter(const std::string& caseId, const std::string& docFolder, const std::string& formId,
                   const std::string& extension, std::string_view bytes);

    // A copy of the page file `page` (a full path) enters `targetFolder` of
    // `targetCase` under `formId` with the page's own extension; the page
    // itself stays where it is.
    PageSlot Copy(const std::filesystem::path& page, const std::string& targetCase,
                  const std::string& targetFolder, const std::string& formId);

    // Copy, then the page leaves its folder of `sourceCase` (whose check
    // result is thrown away too). When the copy fails the page stays,
    // listed, and the error goes to the caller.
    PageSlot Move(const std::filesystem::path& page, const std::string& sourceCase,
                  const std::string& targetCase, const std::string& targetFolder, const std::string& formId);

  private:
    std::string nextPageName(const std::string& caseId, const std::string& docFolder,
                             const std::filesystem::path& dir, const std::string& suffix);

    StoreOps& store_;
};

// A document folder that a supplement may write into: it is named and
// none of its pages came from the server with the case (such a copy
// receives no new pages; a new copy is opened instead).
bool TakesSupplementPages(const StoreOps& store, const std::string& caseId, const std::string& docFolder);

}  // namespace qs
