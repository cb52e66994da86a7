// The viewer as a model: the page panes, the thumbnail strip with its
// selection markers, paging, zoom, smoothing, mouse tools, rotation written
// back to the page file, and the deskew of the selected pages. The Qt window
// draws this state and forwards clicks, keys and wheel steps to it; nothing
// here knows about widgets. Geometry is in screen pixels.
//
// Panes are numbered from 0 here (index 0 is the main pane `ISB1`); the
// clearing call takes the 1-based pane number k as the window's commands say
// it. Thumbnails are numbered from 1, as their panels "M_Pl" n; 0 means none.
//
// Choices made where the window's old behaviour was open or unsound:
// - Only `ISB1` is ever shown (both layouts show one pane), so ViewPageBox
//   always answers `ISB1`: a scan's newest page goes where the operator looks.
// - Thumbnails are display copies reduced to 36 dpi, attachment pages too;
//   1-bit pages become grey by area (see thumbnail_image.h). Reduced images
//   are cached by file, size and modification time, so selecting the same
//   node again, or paging through a case, decodes nothing twice.
// - A rotation or deskew updates every thumbnail showing the written file
//   (not whichever thumbnail is current), and writes the page in its own
//   format and compression (page_write_back.h) at the session's JPEG quality.
// - The wheel follows the device 1:1 (the window turns a wheel event into
//   pixels, ui/wheel_scroll.h) instead of 50-pixel lines for single notches
//   only: a fast wheel or a touchpad scrolls too. Ctrl with the wheel over a
//   pane zooms by 10 percent a notch, within 10 .. 100 percent, about the
//   pointer.
// - A case of any size shows all its pages. Only the first thumbnails are
//   decoded while the strip is built; the others when they come into view
//   (ThumbnailsInView, LoadThumbnail), so a case of 300 pages opens as fast
//   as one of 30.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imaging/deskew.h"
#include "imaging/page_image.h"
#include "settings/operator.h"
#include "settings/scan_settings.h"
#include "store/doc_tree.h"
#include "store/store_ops.h"
#include "viewer/view_geometry.h"

namespace qs {

inline constexpr int kPaneCount = 8;
inline constexpr int kPaneGap = 3;          // around the main pane
inline constexpr int kThumbWidth = 150;     // panel "M_Pl" n
inline constexpr int kThumbHeight = 250;    // before the strip is laid out
inline constexpr int kThumbLeft = 4;        // panel left, and the gap between panels
inline constexpr int kThumbStep = 256;      // creation: top (i - 1) * 256 + 6
inline constexpr int kMarkerMargin = 4;     // marker rectangle outside the panel
inline constexpr int kMarkerPenWidth = 3;   // blue pen
inline constexpr int kEagerThumbnails = 8;  // thumbnails decoded while the strip is built
inline constexpr int kWheelZoomStep = 10;   // percent per Ctrl + wheel notch
inline constexpr int kWheelZoomMin = 10, kWheelZoomMax = 100;
inline constexpr int kMouseToolCount = 6;  // FC0 .. FC5
inline constexpr char kShowAllKey[] = "ShowAll";
inline constexpr char kShowingPagesText[] = "影像顯示中,請稍候";

// Keys held with a click, a paging command or a wheel step.
struct KeyMods {
    bool Shift = false;
    bool Ctrl = false;
};

// The mouse tools of FC0 .. FC5.
enum MouseToolKind : int {
    kToolNone = -1,
    kToolMagnifier = 0,  // FC0
    kToolZoomRect = 1,   // FC1: zoom to a dragged rectangle
    kToolPan = 2,        // FC2: pan by dragging
    kToolRotate270 = 3,  // FC3: rotate 270 degrees clockwise on click
    kToolRotate180 = 4,  // FC4
    kToolRotate90 = 5,   // FC5
};
// Degrees clockwise of a rotate tool; 0 for the other tools.
int ToolRotation(int tool);

struct PagePane {
    PageImage Image;             // the page as loaded, full resolution
    std::filesystem::path File;  // file it was loaded from; empty when cleared
    std::string Label;           // label lb1 .. lb8
    ZoomMode Zoom = ZoomMode::zmFullPage;
    double ZoomPercent = 100;  // for zmPercent
    bool Smooth = false;       // anti-aliased display (display only)
    int MouseTool = kToolNone;
    ViewRect Panel;  // panel imgp1 .. imgp8 in the view area
    bool Visible = false;
    int ScrollX = 0, ScrollY = 0;

    bool HasPage() const { return !Image.empty(); }
    double Scale() const;    // zoom scale in the pane's panel
    ViewSize Shown() const;  // the page's size on screen
    void Unload();
};

struct Thumbnail {
    std::filesystem::path File;  // the page shown; empty when none was loaded
    PageImage Image;             // reduced display copy
    bool Marked = false;         // carries the marker "SP" n
    bool Loaded = false;         // its page was decoded (or failed to); else it waits to come into view
    ViewRect Panel{kThumbLeft, 0, kThumbWidth, kThumbHeight};

    bool HasPage() const { return !Image.empty(); }
    // Zoom zmFullPage inside the panel as created (150 x 250).
    double Scale() const;
    // Shown smoothed unless the zoom percentage is above 100.
    bool Smoothed() const { return ZoomPercentOf(Scale()) <= 100.0; }
    ViewRect Marker() const;  // the marker rectangle
};

class ViewerModel {
  public:
    // `op` (optional) shows the wait panel while the strip is built and
    // lets window messages run between pages.
    ViewerModel(StoreOps& ops, const ScanSettings& scan, Operator* op = nullptr);

    // ---- layout ----
    int FViewLayout = 1;  // 0 layout "1", 1 layout "2" (strip shown)
    bool StripVisible() const { return FViewLayout == 1; }
    ViewRect ViewArea;  // Panel9's size (Left/Top 0)
    ViewRect Shape1;    // frame around the current pane
    bool Shape1Visible = false;
    void LayoutPanes(int width, int height);  // also Panel9Resize
    void mode1Click();
    void mode2Click();

    // ---- panes ----
    std::array<PagePane, kPaneCount> Panes;
    int FCurPane = 0;
    PagePane& ISB1() { return Panes[0]; }
    // Loads a page file into a pane; on failure the pane is left empty and
    // false is returned. LastLoadError keeps the reason of the last page
    // that could not be loaded, into a pane or a thumbnail.
    bool LoadPane(int pane, const std::filesystem::path& file);
    // ISB1Click / mouse-down: the pane becomes current, Shape1 follows it.
    void SelectPane(int pane);
    // Clears panes k .. 8 (k from 1), frees the strip, ISB1 becomes current.
    void ClearFrom(int k);
    // The pane a scan session shows its newest stored page in (always ISB1,
    // cleared first when it holds a page).
    int ViewPageBox();
    std::string LastLoadError;

    // ---- zoom and smoothing ----
    void SetZoom(int pane, ZoomMode mode, double percent = 100);
    void SpeedButton3Click() { SetZoom(0, ZoomMode::zmFullPage); }
    void SpeedButton17Click() { SetZoom(0, ZoomMode::zmFitHeight); }
    void SpeedButton18Click() { SetZoom(0, ZoomMode::zmFitWidth); }
    void SpeedButton19Click() { SetZoom(0, ZoomMode::zmOriginalSize); }
    void SpeedButton20Click() { SetZoom(0, ZoomMode::zmFitToPage); }
    void SpeedButton21Click() { SetZoom(0, ZoomMode::zmPercent, 50); }
    void SpeedButton22Click() { SetZoom(0, ZoomMode::zmPercent, 25); }
    bool SmoothChecked = false;  // SmoothCB
    void SmoothCBClick(bool checked);
    // PM501 .. PM504: the current pane's zoom, smoothing on.
    void PaneMenuZoom(ZoomMode mode);
    bool PaneMenuVisible() const;

    // ---- thumbnails ----
    std::vector<Thumbnail> Thumbs;  // Thumbs[n - 1] is thumbnail n
    int FCurThumb = 0;
    std::vector<std::filesystem::path> FSelectedPages;
    int StripScrollY = 0;     // vertical position of ScrollBox1
    int StripViewHeight = 0;  // visible height of ScrollBox1 (set by the window)
    int StripContentHeight() const;

    // casePath: the case folder; key: "ShowAll", or a document folder;
    // formId: the pages of that form in the folder (form page count thumbnails).
    void ShowThumbnails(const std::filesystem::path& casePath, const std::string& key,
                        const std::optional<std::string>& formId = std::nullopt, int formPageCount = 0);
    // What the tree's selection asks for (Panel.Viewer).
    void ShowTreeSelection(const DocTree& tree);
    void SelectThumbnail(int n, KeyMods mods = {});
    void PrePageBtnClick(KeyMods mods = {});
    void NextPageBtnClick(KeyMods mods = {});
    // Up and Down act only while the hidden edit box has the focus.
    void ArrowKey(bool up, bool editHasFocus, KeyMods mods = {});
    void LayoutStrip();
    // The thumbnails whose panels lie in the strip's visible band from
    // `scrollY` over `viewHeight` pixels, or within one band above or below
    // it (so that they are ready when the strip scrolls on).
    std::vector<int> ThumbnailsInView(int scrollY, int viewHeight) const;
    // Decodes thumbnail n when it waits to be shown and lays the strip out
    // again; true when its image changed.
    bool LoadThumbnail(int n);

    // ---- rotation ----
    // SpeedButton14/15/16: ISB1's page turned by 270/180/90 degrees clockwise,
    // written back, the thumbnails updated, the current thumbnail selected
    // again. Nothing happens when ISB1 is empty. Throws qs::Error when the
    // page cannot be read or written (the file is then unchanged).
    void RotateShownPage(int degreesClockwise);
    void SpeedButton14Click() { RotateShownPage(270); }
    void SpeedButton15Click() { RotateShownPage(180); }
    void SpeedButton16Click() { RotateShownPage(90); }

    // ---- mouse tools ----
    int FMouseTool = kToolNone;
    void FCClick(int tool);        // FC0 .. FC5
    void PaneMouseMove(int pane);  // over a pane: tool set again or removed
    // Left button down on a pane: it becomes current; a rotate tool reloads
    // its page. True when the press starts dragging the pane's page.
    bool PaneMouseDown(int pane);
    // Left button up: a rotate tool turns the page and writes it back
    // (throws qs::Error as RotateShownPage).
    void PaneMouseUp(int pane);
    // Called after every page file the viewer rewrites (a rotation, a
    // deskew): the case's check result no longer holds.
    std::function<void()> OnResetCheckResult;
    // Moving with the left button down over thumbnail n starts dragging the
    // current thumbnail when n carries a marker.
    bool ThumbStartsDrag(int n) const;

    // ---- wheel ----
    // The strip scrolled by `pixels` (positive: down); true when it moved.
    bool StripWheel(int pixels);
    // Ctrl with the wheel over a pane: `notches` (positive: away from the
    // user) zoom it by kWheelZoomStep percent each, within kWheelZoomMin ..
    // kWheelZoomMax; true when the zoom changed.
    bool PaneWheelZoom(int pane, double notches);

    // ---- deskew ----
    // Every marked thumbnail's page loaded at full resolution, deskewed,
    // written back and shown again; then ISB1 reloaded. Stops with qs::Error
    // at a page that cannot be read or written (pages done stay done).
    // Returns the number of pages written.
    int DeskewSelectedPages(const TDeskewTransform& deskew);

    // ---- thumbnail cache ----
    std::size_t CachedThumbnails() const { return cache_.size(); }
    int ThumbnailDecodes() const { return decodes_; }  // files decoded for thumbnails so far

  private:
    void createThumbnails(int count);
    bool fillThumbnail(std::size_t& next, const std::filesystem::path& file);
    void decodeThumbnail(Thumbnail& t);
    PageImage thumbnailOf(const std::filesystem::path& file);
    void storeThumbnail(const std::filesystem::path& file, const PageImage& full);
    void rebuildSelectedPages();
    void scrollStripTo(int y);
    void rotatePane(int pane, int degrees);
    void applyToolToPanes(int tool);
    bool skipExisting(const std::filesystem::path& file, const std::string& docNo) const;

    StoreOps& ops_;
    const ScanSettings& scan_;
    Operator* op_;

    struct CacheEntry {
        std::uintmax_t size = 0;
        std::int64_t mtime = 0;
        PageImage image;
    };
    std::map<std::string, CacheEntry> cache_;
    int decodes_ = 0;
};

}  // namespace qs
