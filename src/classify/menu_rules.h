// Which items of the two context menus are offered, as the menus set them
// up each time before they open: the tree's menu (PopupMenu1) by the
// selected node, the session's mode and switches and the links of the
// case's documents; the thumbnail strip's menu (PopupMenu6) by the current
// document and the selected thumbnails.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qs {

class StoreOps;
class DocTree;

struct MenuItemState {
    bool visible = false;
    bool enabled = true;
    bool offered() const { return visible && enabled; }
};

// Texts of the items.
inline constexpr char kPM101Text[] = "刪除";
inline constexpr char kPM102Text[] = "修改案件編號";
inline constexpr char kPM111Text[] = "修改份數";
inline constexpr char kPM103Text[] = "從掃瞄器加入影像(Scan)";
inline constexpr char kPM104Text[] = "從檔案加入影像(File)";
inline constexpr char kPM108Text[] = "歸類";
inline constexpr char kPM601Text[] = "歸類";
inline constexpr char kPM602Text[] = "歸類至自訂文件";
inline constexpr char kPM603Text[] = "掃描替換此頁";
inline constexpr char kPM604Text[] = "歪斜矯正";
inline constexpr char kPM605Text[] = "刪除";

struct TreeMenuState {
    MenuItemState PM101, PM102, PM111, PM103, PM104, PM108;
};

struct ThumbMenuState {
    MenuItemState PM601, PM602, PM603, PM604, PM605;
};

// PopupMenu1Popup for the tree's selection.
TreeMenuState PopupMenu1State(const StoreOps& store, const DocTree& tree);

// PopupMenu6Popup for the selected thumbnails (full page paths).
ThumbMenuState PopupMenu6State(const StoreOps& store, const DocTree& tree,
                               const std::vector<std::filesystem::path>& selected);

}  // namespace qs
