// The working directory of the case store and the folders beside it, derived
// from the work parameter LOCAL_PATH and the session's work type, unit and
// mode:
//
//   LOCAL_PATH/OMRSITE/                              mark-check settings
//   LOCAL_PATH/Site/                                 key-in settings
//   LOCAL_PATH/Sample/<work_no>/                     template samples
//   LOCAL_PATH/Scantemp/<work_no>/<unit>/            scanner settings file
//   LOCAL_PATH/Scantemp/<work_no>/<unit>/<mode>/     WorkDir: the case store
//
// LOCAL_PATH comes from the server and is written for Windows workstations
// ("D:\Scan\"). Such a path is mapped below the per-user data folder
// FAppDataDir, the drive letter becoming a folder ("D/Scan/"); an absolute
// POSIX path is used as it is, unless it has a ".." component or is (or
// leads through a symbolic link to) a system folder: /, /bin, /boot, /dev,
// /etc, /lib*, /proc, /run, /sbin, /sys, /usr or /var (but /var/tmp).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/scan_mode.h"  // AttachFolderFor, IsAttachFolder
#include "settings/session_params.h"

namespace qs {

struct StoreFolders {
    std::filesystem::path LocalPath;   // LOCAL_PATH on this machine
    std::filesystem::path OmrSite;     // LocalPath/OMRSITE
    std::filesystem::path KeyinSite;   // LocalPath/Site
    std::filesystem::path Samples;     // LocalPath/Sample/FWork_no
    std::filesystem::path UnitFolder;  // LocalPath/Scantemp/FWork_no/FUserUnit
    std::filesystem::path WorkDir;     // UnitFolder/FMode
};

// LOCAL_PATH on this machine. A path with a drive letter or a backslash, and
// any relative path, goes below `appDataDir`: "D:\Scan\" → appDataDir/D/Scan,
// "\\srv\share\x" → appDataDir/srv/share/x. Such a path may not climb out of
// `appDataDir` (UnsafeNameError for a ".." part). An absolute POSIX path is
// taken as it is, unless it climbs with ".." or lies in a system folder
// (UnsafeNameError with kLocalPathRefusedText + the path).
inline constexpr const char* kLocalPathRefusedText = "本機暫存路徑不可包含「..」或位於系統資料夾:";
std::filesystem::path MapLocalPath(std::string_view localPath, const std::filesystem::path& appDataDir);

// The folders for `localPath` and the session's FWork_no, FUserUnit and FMode
// (checked as path components first; an empty one adds no level, as a
// doubled separator collapses). Existing folders are matched without regard
// to letter case. Creates nothing.
StoreFolders DeriveStoreFolders(std::string_view localPath, const SessionParams& params);

// Creates every folder level by level (new levels, and the five folders
// themselves, readable by the owner alone), then removes the empty
// sub-folders of WorkDir left over from earlier sessions.
void MakeStoreFolders(StoreFolders& folders);

// The case folder WorkDir/caseId; the case number is checked before it
// reaches the path (UnsafeNameError) and matched without regard to case.
std::filesystem::path CaseDirOf(const std::filesystem::path& workDir, std::string_view caseId);

// A document folder (or attachment folder) of a case, checked and matched the same way.
std::filesystem::path DocFolderDirOf(const std::filesystem::path& caseDir, std::string_view docFolder);

// A page or attached file in a folder, checked and matched the same way.
std::filesystem::path FileInFolder(const std::filesystem::path& folder, std::string_view fileName,
                                   std::string_view what);

// Looks up the interface text of a fixed word ("未配號" → its localised form).
using MessageLookup = std::function<std::string(const std::string&)>;

// A provisional number for a case whose number is not known yet: the word
// "未配號" (localised) followed by the first of "0001".."9999" that names no
// entry of WorkDir (compared without regard to case). Empty when all are taken.
std::optional<std::string> NewUnnumberedCaseID(const std::filesystem::path& workDir,
                                               const MessageLookup& lookupMessage);

}  // namespace qs
