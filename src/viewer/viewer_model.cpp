/*
 * Keeps the state behind the page viewer: the panes, the thumbnail strip with its marks, the zoom
 * and the mouse tool. ShowThumbnails lists the pages to show and fills the strip; selecting a
 * thumbnail then loads its file whole into pane 0. Thumbnails are numbered from 1, with FCurThumb
 * 0 for none, while panes are numbered from 0 except in ClearFrom. Rotation and deskew work on the
 * page file: they write it first and then bring the thumbnail cache, the strip and the pane up to
 * date. A page that cannot be decoded for a pane or the strip leaves its message in LastLoadError.
 */
#include "viewer/viewer_model.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "settings/scan_mode.h"
#include "store/page_name.h"
#include "store/work_dir.h"
#include "support/error.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "viewer/page_write_back.h"
#include "viewer/thumbnail_image.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// More cached thumbnails than this and the cache starts over (a 36-dpi A4
// page in grey is about 125 kB).
constexpr std::size_t kMaxCachedThumbnails = 400;

// The path is normalised as text only, without asking the disk: "a/./b" and "a/b" give one key,
// but two links to the same file give two.
std::string fileKey(const fs::path& file) {
    return file.lexically_normal().string();
}

bool sameFile(const fs::path& a, const fs::path& b) {
    return !a.empty() && !b.empty() && fileKey(a) == fileKey(b);
}

// The case number of a case folder path ("...\CaseID\" or ".../CaseID").
std::string caseIdOf(fs::path casePath) {
    // A path that ends in a separator has an empty filename: "cases/A1/" first becomes "cases/A1",
    // and the result is "A1".
    if (!casePath.has_filename()) casePath = casePath.parent_path();
    return casePath.filename().string();
}

// Hides the wait panel however the build ends.
struct WaitGuard {
    // May be null, as the model also runs without an operator.
    Operator* op;
    ~WaitGuard() {
        if (op) op->hideWait();
    }
};

}  // namespace

// The result 0 also means that the tool does not rotate; the mouse handlers test for it.
int ToolRotation(int tool) {
    switch (tool) {
        case kToolRotate270:
            return 270;
        case kToolRotate180:
            return 180;
        case kToolRotate90:
            return 90;
        default:
            return 0;
    }
}

// ---- panes and thumbnails ----

double PagePane::Scale() const {
    return ZoomScale(Zoom, ZoomPercent, Image.width(), Image.height(), Panel.Width, Panel.Height);
}

ViewSize PagePane::Shown() const {
    return DisplaySize(Scale(), Image.width(), Image.height());
}

// Drops the page but keeps the pane's zoom, smoothing and mouse tool, which belong to the pane and
// not to the page.
void PagePane::Unload() {
    Image = PageImage();
    File.clear();
    Label.clear();
    ScrollX = ScrollY = 0;
}

double Thumbnail::Scale() const {
    return ZoomScale(ZoomMode::zmFullPage, 100, Image.width(), Image.height(), kThumbWidth, kThumbHeight);
}

ViewRect Thumbnail::Marker() const {
    return {Panel.Left - kMarkerMargin, Panel.Top - kMarkerMargin, Panel.Width + 2 * kMarkerMargin,
            Panel.Height + 2 * kMarkerMargin};
}

ViewerModel::ViewerModel(StoreOps& ops, const ScanSettings& scan, Operator* op)
    : ops_(ops), scan_(scan), op_(op) {}

// ---- layout ----

void ViewerModel::LayoutPanes(int width, int height) {
    // Remembered so that the mode buttons can lay out again without being given the size.
    ViewArea = {0, 0, width, height};
    for (PagePane& p : Panes) p.Visible = false;
    PagePane& main = Panes[0];
    main.Panel = {kPaneGap, kPaneGap, std::max(0, width - 2 * kPaneGap), std::max(0, height - 2 * kPaneGap)};
    main.Visible = true;
    // The frame is the pane grown by the gap on all four sides. Its size is set only here;
    // SelectPane just moves it.
    Shape1 = {main.Panel.Left - kPaneGap, main.Panel.Top - kPaneGap, main.Panel.Width + 2 * kPaneGap,
              main.Panel.Height + 2 * kPaneGap};
    Shape1Visible = true;
    FCurPane = 0;
}

void ViewerModel::mode1Click() {
    FViewLayout = 0;
    LayoutPanes(ViewArea.Width, ViewArea.Height);
}

void ViewerModel::mode2Click() {
    FViewLayout = 1;
    LayoutPanes(ViewArea.Width, ViewArea.Height);
}

// ---- panes ----

bool ViewerModel::LoadPane(int pane, const fs::path& file) {
    if (pane < 0 || pane >= kPaneCount) return false;
    PagePane& p = Panes[pane];
    try {
        // Decoding comes first, so image, file and scroll position change together once it has
        // succeeded. On failure the pane is emptied and the caller gets false; zoom and smoothing
        // stay as they were in both cases.
        PageImage image = loadImage(file);
        p.Image = std::move(image);
        p.File = file;
        p.ScrollX = p.ScrollY = 0;
        return true;
    } catch (const Error& e) {
        p.Image = PageImage();
        p.File.clear();
        LastLoadError = e.what();
        return false;
    }
}

void ViewerModel::SelectPane(int pane) {
    if (pane < 0 || pane >= kPaneCount) return;
    FCurPane = pane;
    Shape1.Left = Panes[pane].Panel.Left - kPaneGap;
    Shape1.Top = Panes[pane].Panel.Top - kPaneGap;
}

// Here `k` counts panes from 1, so ClearFrom(1) empties them all. The strip and the selection go
// whatever `k` is, but the thumbnail cache stays, so a return to the same pages need not decode
// them again.
void ViewerModel::ClearFrom(int k) {
    for (int i = std::max(1, k); i <= kPaneCount; ++i) Panes[i - 1].Unload();
    Thumbs.clear();
    FCurThumb = 0;
    FSelectedPages.clear();
    StripScrollY = 0;
    SelectPane(0);
}

int ViewerModel::ViewPageBox() {
    if (Panes[0].HasPage()) ClearFrom(1);
    return 0;
}

// ---- zoom and smoothing ----

void ViewerModel::SetZoom(int pane, ZoomMode mode, double percent) {
    if (pane < 0 || pane >= kPaneCount) return;
    PagePane& p = Panes[pane];
    p.Zoom = mode;
    p.ZoomPercent = percent;
    // The offsets were measured at the old scale and would point elsewhere in the page at the new
    // one.
    p.ScrollX = p.ScrollY = 0;
}

void ViewerModel::SmoothCBClick(bool checked) {
    SmoothChecked = checked;
    Panes[0].Smooth = checked;
}

void ViewerModel::PaneMenuZoom(ZoomMode mode) {
    SetZoom(FCurPane, mode);
    Panes[FCurPane].Smooth = true;
}

bool ViewerModel::PaneMenuVisible() const {
    return Panes[FCurPane].HasPage() && ModeOf(ops_.Params()) != ScanMode::SAMPLESCAN;
}

// ---- thumbnails ----

int ViewerModel::StripContentHeight() const {
    return Thumbs.empty() ? 0 : Thumbs.back().Panel.Bottom() + kThumbLeft;
}

// Fixes the number of slots before any page is read; fillThumbnail takes no page beyond it. A
// negative count gives an empty strip. The positions are provisional until LayoutStrip knows the
// real heights.
void ViewerModel::createThumbnails(int count) {
    Thumbs.assign(static_cast<std::size_t>(std::max(0, count)), Thumbnail{});
    for (std::size_t i = 0; i < Thumbs.size(); ++i)
        Thumbs[i].Panel.Top = static_cast<int>(i) * kThumbStep + 6;
    FCurThumb = 0;
    FSelectedPages.clear();
    StripScrollY = 0;
}

// Returns the cached picture only while the file's size and modification time match those stored
// with it, so a page changed on disk is decoded again. When either cannot be read, the cache is
// left out altogether and the loader reports what is wrong with the file. Decode errors pass
// through to the caller.
PageImage ViewerModel::thumbnailOf(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    const std::int64_t mtime = ec ? 0 : fs::last_write_time(file, ec).time_since_epoch().count();
    const std::string key = fileKey(file);
    if (!ec) {
        auto it = cache_.find(key);
        if (it != cache_.end() && it->second.size == size && it->second.mtime == mtime)
            return it->second.image;
    }
    ++decodes_;
    PageImage image = LoadThumbnailImage(file);
    if (!ec) {
        if (cache_.size() >= kMaxCachedThumbnails) cache_.clear();
        cache_[key] = CacheEntry{size, mtime, image};
    }
    return image;
}

// Must run after the page has been written: it stores the size and time the file has now, and with
// the earlier ones thumbnailOf would reject the entry and decode again. Every slot that shows the
// file gets the new picture, not just the current one.
void ViewerModel::storeThumbnail(const fs::path& file, const PageImage& full) {
    PageImage reduced = ReduceForThumbnail(full);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    const std::int64_t mtime = ec ? 0 : fs::last_write_time(file, ec).time_since_epoch().count();
    if (ec)
        cache_.erase(fileKey(file));
    else
        cache_[fileKey(file)] = CacheEntry{size, mtime, reduced};
    for (Thumbnail& t : Thumbs)
        if (sameFile(t.File, file)) {
            t.Image = reduced;
            t.Loaded = true;
        }
}

bool ViewerModel::fillThumbnail(std::size_t& next, const fs::path& file) {
    if (next >= Thumbs.size()) return false;
    // The path is kept even when the page cannot be shown, so that a damaged
    // page can still be selected, deleted or classified. Pages further down
    // are decoded when they come into view.
    Thumbs[next].File = file;
    if (next < static_cast<std::size_t>(kEagerThumbnails)) decodeThumbnail(Thumbs[next]);
    ++next;
    return true;
}

void ViewerModel::decodeThumbnail(Thumbnail& t) {
    // Set before the attempt, so that a damaged page is tried once and not again each time it
    // scrolls into view.
    t.Loaded = true;
    try {
        t.Image = thumbnailOf(t.File);
    } catch (const Error& e) {
        t.Image = PageImage();
        LastLoadError = e.what();
    }
    if (op_) op_->pump();
}

// Returns the thumbnail numbers, from 1, that touch the visible part or a band above and below it.
// The band is one view height, but at least one thumbnail: at scroll 1000 with a view of 600, and
// thumbnails no taller than that, it covers 400 to 2200.
std::vector<int> ViewerModel::ThumbnailsInView(int scrollY, int viewHeight) const {
    std::vector<int> out;
    const int band = std::max(viewHeight, kThumbHeight);
    const int top = scrollY - band, bottom = scrollY + viewHeight + band;
    for (std::size_t i = 0; i < Thumbs.size(); ++i) {
        const ViewRect& p = Thumbs[i].Panel;
        if (p.Bottom() >= top && p.Top <= bottom) out.push_back(static_cast<int>(i) + 1);
    }
    return out;
}

// Decodes a slot that was left for later. False means there is no new picture to draw: the number
// is out of range, the slot has no file, it was tried before, or decoding failed.
bool ViewerModel::LoadThumbnail(int n) {
    if (n < 1 || n > static_cast<int>(Thumbs.size())) return false;
    Thumbnail& t = Thumbs[static_cast<std::size_t>(n - 1)];
    if (t.Loaded || t.File.empty()) return false;
    decodeThumbnail(t);
    // The slot had the full placeholder height until now; with its own height, everything below it
    // moves.
    LayoutStrip();
    return t.HasPage();
}

// Tells whether a page is left out of the strip because the case already had it. This applies only
// when all documents are kept and the document is not a warehouse one. A page that cannot be
// checked is shown rather than hidden.
bool ViewerModel::skipExisting(const fs::path& file, const std::string& docNo) const {
    if (!ops_.KeepsAllDocuments() || ops_.IsWarehouseDoc(docNo)) return false;
    try {
        return ops_.IsExistingPage(file);
    } catch (const Error&) {
        return false;
    }
}

void ViewerModel::ShowThumbnails(const fs::path& casePath, const std::string& key,
                                 const std::optional<std::string>& formId, int formPageCount) {
    if (op_) op_->showWait(ops_.L(kShowingPagesText));
    WaitGuard guard{op_};
    // Index of the next free slot, shared by the three branches below and by pageFile.
    std::size_t next = 0;
    // A page whose name would leave its folder takes its thumbnail and
    // stays empty.
    auto pageFile = [&](const fs::path& dir, const std::string& page) -> std::optional<fs::path> {
        try {
            return FileInFolder(dir, page, "page");
        } catch (const Error& e) {
            LastLoadError = e.what();
            // Uses up the slot without a file, so the page keeps its place in the strip. The
            // callers skip the page without calling fillThumbnail, which would otherwise advance
            // the index a second time.
            if (next < Thumbs.size()) ++next;
            return std::nullopt;
        }
    };

    if (key == kShowAllKey) {
        ClearFrom(1);
        const std::string caseId = caseIdOf(casePath);
        createThumbnails(ops_.CasePageTotal(caseId));
        const bool keepsAll = ops_.KeepsAllDocuments();
        const std::vector<std::string> edited =
            keepsAll ? ReadEditedDocDirs(casePath) : std::vector<std::string>{};
        // Folder names are compared without regard to letter case, as the list and the folder may
        // spell them differently.
        auto isEdited = [&](const std::string& folder) {
            return std::any_of(edited.begin(), edited.end(),
                               [&](const std::string& e) { return sameNameIgnoringCase(e, folder); });
        };
        for (const CaseDocEntry& entry : ReadCaseDocList(casePath)) {
            // The name comes from a list file and is about to become part of a path.
            if (!isSafeNameComponent(entry.folder)) continue;
            // Besides the session's own documents, a folder edited in this case is shown, but only
            // when all documents are kept.
            if (!ops_.IsSessionDoc(BaseDocNo(entry.folder)) && !(keepsAll && isEdited(entry.folder)))
                continue;
            const fs::path dir = DocFolderDirOf(casePath, entry.folder);
            // The first eight characters stand for the document number; a shorter name is taken
            // whole.
            const std::string docNo = entry.folder.substr(0, 8);
            for (const std::string& page : ops_.LoadPageList(dir)) {
                const auto file = pageFile(dir, page);
                if (!file || skipExisting(*file, docNo)) continue;
                fillThumbnail(next, *file);
            }
        }
        // The attachments come after all documents and are not tested for existing pages.
        const fs::path attach = DocFolderDirOf(casePath, ops_.FAttachFolder());
        std::error_code ec;
        if (fs::is_directory(attach, ec)) {
            for (const std::string& page : ops_.LoadPageList(attach))
                if (const auto file = pageFile(attach, page)) fillThumbnail(next, *file);
        }
    } else if (!formId) {
        const fs::path dir = DocFolderDirOf(casePath, key);
        const std::vector<std::string> pages = ops_.LoadPageList(dir);
        // Sized for every listed page. Pages skipped below leave slots without a file at the end;
        // selecting one of those empties the pane, and LoadThumbnail ignores it.
        createThumbnails(static_cast<int>(pages.size()));
        const std::string docNo = key.substr(0, 8);
        for (const std::string& page : pages) {
            const auto file = pageFile(dir, page);
            if (!file || (key != kAttachFolder && skipExisting(*file, docNo))) continue;
            fillThumbnail(next, *file);
        }
    } else {
        const fs::path dir = DocFolderDirOf(casePath, key);
        createThumbnails(formPageCount);
        // Taken from the form and not from the folder name as in the other branches.
        const std::string docNo = ops_.DocNoOfForm(*formId);
        for (const std::string& page : ops_.LoadPageList(dir)) {
            // The slots were counted by the caller, so the rest of the list need not be read once
            // they are full.
            if (next >= Thumbs.size()) break;
            if (FormIDOfPage(page) != *formId) continue;
            const auto file = pageFile(dir, page);
            if (!file || skipExisting(*file, docNo)) continue;
            fillThumbnail(next, *file);
        }
    }
    // The eager thumbnails are decoded by now, so their real heights can be used. Selecting the
    // first one also loads its page into pane 0.
    LayoutStrip();
    if (!Thumbs.empty()) SelectThumbnail(1);
    SelectPane(0);
}

void ViewerModel::ShowTreeSelection(const DocTree& tree) {
    switch (tree.Panel.Viewer) {
        case ViewerShow::Nothing:
            ClearFrom(1);
            break;
        case ViewerShow::CasePages:
            ShowThumbnails(tree.Current.FCurCasePath, kShowAllKey);
            break;
        case ViewerShow::DocumentPages:
            ShowThumbnails(tree.Current.FCurCasePath, tree.Current.FCurDocFolder);
            break;
        case ViewerShow::FormPages:
            // A form node without a FormID (pages without a form, the
            // attachment forms) shows its folder, as the document does.
            if (tree.Current.FCurFormID.empty())
                ShowThumbnails(tree.Current.FCurCasePath, tree.Current.FCurDocFolder);
            else
                ShowThumbnails(tree.Current.FCurCasePath, tree.Current.FCurDocFolder, tree.Current.FCurFormID,
                               tree.Current.FCurFormPages);
            break;
    }
}

// Stacks the thumbnails with one margin above each. A slot with a picture is as high as the
// picture at its own scale; one without takes kThumbHeight. Call it after any change of a picture,
// since one new height shifts all slots that follow.
void ViewerModel::LayoutStrip() {
    int top = kThumbLeft;
    for (Thumbnail& t : Thumbs) {
        t.Panel.Top = top;
        t.Panel.Height =
            t.HasPage() ? DisplaySize(t.Scale(), t.Image.width(), t.Image.height()).Height : kThumbHeight;
        top = t.Panel.Bottom() + kThumbLeft;
    }
    // The strip may have become shorter, so the old position is limited again.
    scrollStripTo(StripScrollY);
}

// Built anew from the marks, so the pages stand in strip order and not in the order they were
// clicked; slots without a file are left out.
void ViewerModel::rebuildSelectedPages() {
    FSelectedPages.clear();
    for (const Thumbnail& t : Thumbs)
        if (t.Marked && !t.File.empty()) FSelectedPages.push_back(t.File);
}

void ViewerModel::SelectThumbnail(int n, KeyMods mods) {
    if (n < 1 || n > static_cast<int>(Thumbs.size())) return;
    if (mods.Shift) {
        // The range starts at the current thumbnail, which then moves to the end clicked. With 3
        // current, Shift on 6 marks 3 to 6; Shift on 8 after that marks 6 to 8 and unmarks the
        // others.
        const int from = FCurThumb > 0 ? FCurThumb : n;
        const int lo = std::min(from, n), hi = std::max(from, n);
        for (int i = 1; i <= static_cast<int>(Thumbs.size()); ++i) Thumbs[i - 1].Marked = i >= lo && i <= hi;
        FCurThumb = n;
    } else if (mods.Ctrl) {
        // The thumbnail becomes current even when this click removes its mark, so the pane can
        // show a page that is not in FSelectedPages.
        FCurThumb = n;
        Thumbs[n - 1].Marked = !Thumbs[n - 1].Marked;
    } else {
        for (Thumbnail& t : Thumbs) t.Marked = false;
        FCurThumb = n;
        Thumbs[n - 1].Marked = true;
    }
    rebuildSelectedPages();
    PagePane& main = Panes[0];
    const fs::path file = Thumbs[n - 1].File;
    // A page that fails to load must not leave the previous one on screen under the new selection.
    if (file.empty() || !LoadPane(0, file)) main.Unload();
    // Each selection goes back to the whole page, dropping a zoom set by wheel or menu.
    main.Zoom = ZoomMode::zmFitToPage;
    // Smoothing applies to grey and colour pages only; SmoothChecked keeps the user's choice for
    // the next such page.
    main.Smooth = SmoothChecked && main.HasPage() && main.Image.format() != PixelFormat::Bw1;
    SelectPane(0);
}

void ViewerModel::scrollStripTo(int y) {
    const int maxScroll = std::max(0, StripContentHeight() - StripViewHeight);
    // Needs current panel positions, because the largest offset follows from the bottom of the
    // last thumbnail.
    StripScrollY = std::clamp(y, 0, maxScroll);
}

void ViewerModel::PrePageBtnClick(KeyMods mods) {
    if (FCurThumb < 1) return;
    if (FCurThumb - 1 >= 1) SelectThumbnail(FCurThumb - 1, mods);
    const ViewRect& panel = Thumbs[FCurThumb - 1].Panel;
    // Reached on the first thumbnail as well, so the button brings it back into view when it has
    // been scrolled away.
    if (panel.Top - StripScrollY < kThumbLeft) scrollStripTo(panel.Top - kThumbLeft);
}

void ViewerModel::NextPageBtnClick(KeyMods mods) {
    if (FCurThumb < 1) return;
    if (FCurThumb + 1 <= static_cast<int>(Thumbs.size())) SelectThumbnail(FCurThumb + 1, mods);
    const ViewRect& panel = Thumbs[FCurThumb - 1].Panel;
    // Scrolls only when the lower margin is cut off, and then leaves two margins below the
    // thumbnail; on the last one the limit in scrollStripTo leaves just one. A view height of 0
    // means that the strip has no size yet.
    if (StripViewHeight > 0 && panel.Bottom() - StripScrollY + kThumbLeft > StripViewHeight)
        scrollStripTo(panel.Bottom() + 2 * kThumbLeft - StripViewHeight);
}

void ViewerModel::ArrowKey(bool up, bool editHasFocus, KeyMods mods) {
    if (!editHasFocus) return;
    if (up)
        PrePageBtnClick(mods);
    else
        NextPageBtnClick(mods);
}

// ---- rotation ----

void ViewerModel::rotatePane(int pane, int degrees) {
    // Turns the page as stored in the file, not the copy in the pane. An error while loading or
    // writing passes to the caller before anything shown has changed, so pane, thumbnail and check
    // result still agree with the file.
    PagePane& p = Panes[pane];
    PageImage image = loadImage(p.File);
    rotate(image, degrees);
    WritePageBack(p.File, image, scan_.JpegQuality);
    // A page of the case changed: its check result no longer holds.
    if (OnResetCheckResult) OnResetCheckResult();
    storeThumbnail(p.File, image);
    p.Image = std::move(image);
    p.ScrollX = p.ScrollY = 0;
    // A quarter turn swaps width and height, which changes the height of the thumbnail. The
    // selection that follows is a plain one, so it also clears the marks on other thumbnails.
    LayoutStrip();
    // The current thumbnail is selected again when it shows this page.
    if (FCurThumb > 0 && sameFile(Thumbs[FCurThumb - 1].File, p.File)) SelectThumbnail(FCurThumb);
}

void ViewerModel::RotateShownPage(int degreesClockwise) {
    if (!Panes[0].HasPage() || Panes[0].File.empty()) return;
    rotatePane(0, degreesClockwise);
}

// ---- mouse tools ----

void ViewerModel::applyToolToPanes(int tool) {
    for (PagePane& p : Panes) p.MouseTool = tool;
}

void ViewerModel::FCClick(int tool) {
    if (tool < 0 || tool >= kMouseToolCount) return;
    // Clicking the active tool again switches it off.
    FMouseTool = FMouseTool == tool ? kToolNone : tool;
    applyToolToPanes(FMouseTool);
}

// Keeps the tool off an empty pane, and puts it back on all panes once the mouse is over one with
// a page.
void ViewerModel::PaneMouseMove(int pane) {
    if (pane < 0 || pane >= kPaneCount) return;
    if (Panes[pane].HasPage())
        applyToolToPanes(FMouseTool);
    else
        Panes[pane].MouseTool = kToolNone;
}

// With a rotation tool the press only reloads the page; the turn itself happens in PaneMouseUp.
// Returns true only when no tool is active and the pane has a page.
bool ViewerModel::PaneMouseDown(int pane) {
    if (pane < 0 || pane >= kPaneCount) return false;
    SelectPane(pane);
    PagePane& p = Panes[pane];
    if (ToolRotation(p.MouseTool) != 0 && p.HasPage() && !p.File.empty()) {
        // A copy, because LoadPane clears the pane's own path when the page fails to load.
        // PaneMouseUp then finds no file and does not rotate.
        const fs::path file = p.File;
        LoadPane(pane, file);
    }
    return FMouseTool == kToolNone && p.HasPage();
}

void ViewerModel::PaneMouseUp(int pane) {
    if (pane < 0 || pane >= kPaneCount) return;
    PagePane& p = Panes[pane];
    const int degrees = ToolRotation(p.MouseTool);
    if (degrees == 0 || !p.HasPage() || p.File.empty()) return;
    rotatePane(pane, degrees);
}

bool ViewerModel::ThumbStartsDrag(int n) const {
    return n >= 1 && n <= static_cast<int>(Thumbs.size()) && Thumbs[n - 1].Marked && FCurThumb > 0;
}

// ---- wheel ----

bool ViewerModel::StripWheel(int pixels) {
    const int before = StripScrollY;
    scrollStripTo(StripScrollY + pixels);
    // False at either end of the strip, where the wheel moved nothing.
    return StripScrollY != before;
}

// Goes from the present scale to a percentage: a page fitted at scale 0.374 counts as 37 percent,
// and the notches are added to that. Returns false when the zoom stays as it is.
bool ViewerModel::PaneWheelZoom(int pane, double notches) {
    if (pane < 0 || pane >= kPaneCount) return false;
    PagePane& p = Panes[pane];
    if (!p.HasPage() || notches == 0) return false;
    // From a fitting mode the turn starts at the scale shown.
    const double current =
        p.Zoom == ZoomMode::zmPercent ? p.ZoomPercent : std::round(ZoomPercentOf(p.Scale()));
    const double next =
        std::clamp(current + notches * kWheelZoomStep, double(kWheelZoomMin), double(kWheelZoomMax));
    // Never against the turn (a page fitted above the largest zoom stays).
    if (notches > 0 ? next <= current : next >= current) return false;
    SetZoom(pane, ZoomMode::zmPercent, next);
    return true;
}

// ---- deskew ----

int ViewerModel::DeskewSelectedPages(const TDeskewTransform& deskew) {
    // Counts the pages already written, which decides whether the check result has to be reset,
    // also when a later page fails.
    int written = 0;
    // Runs once at the end of either path, so the strip is not laid out again for every page.
    auto reloadShown = [&] {
        LayoutStrip();
        PagePane& p = Panes[FCurPane];
        if (!p.File.empty()) {
            const fs::path file = p.File;
            LoadPane(FCurPane, file);
        }
    };
    try {
        for (std::size_t i = 0; i < Thumbs.size(); ++i) {
            if (!Thumbs[i].Marked || Thumbs[i].File.empty()) continue;
            const fs::path file = Thumbs[i].File;
            // Read from the file at full resolution; the strip holds only a reduced copy.
            PageImage page = loadImage(file);
            // Only 1-bit pages are straightened; writing another page back
            // unchanged would only cost a JPEG generation.
            if (page.format() != PixelFormat::Bw1) continue;
            deskew.Apply(page);
            WritePageBack(file, page, scan_.JpegQuality);
            // Follows the write, so the cache entry matches the new file.
            storeThumbnail(file, page);
            ++written;
            if (op_) op_->pump();
        }
    } catch (...) {
        // Pages straightened before the error stay written, so the check result is out of date
        // even though the run failed.
        if (written > 0 && OnResetCheckResult) OnResetCheckResult();
        reloadShown();
        throw;
    }
    if (written > 0 && OnResetCheckResult) OnResetCheckResult();
    reloadShown();
    return written;
}

}  // namespace qs
