/*
 * Exercises the step from a LOCAL_PATH text and the session parameters to a folder tree on disk.
 * MapLocalPath turns the text into a base path, DeriveStoreFolders adds the levels for work
 * number, unit and mode, and MakeStoreFolders then creates them, so a test derives first and makes
 * second. Names that could leave the tree end in UnsafeNameError. Tests that touch the disk work
 * inside a TempDir of their own and share no state.
 */
#include "store/work_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/error.h"
#include "support/test_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

TEST(WorkDir, LocalPathMapping) {
    const fs::path app = "/home/op/.local/share/ZEL/VT_QORVA/";
    struct Case {
        const char* local;
        fs::path mapped;
    };
    // The drive colon is dropped and the letter becomes a folder in the case it was given:
    // "d:\Scan\Sub" maps to app/d/Scan/Sub. Server and share of a network path become two levels.
    // A text that starts with a single "/" is taken as it stands and ignores the app folder.
    const Case cases[] = {
        {"D:\\Scan\\", app / "D" / "Scan"},
        {"d:\\Scan\\Sub", app / "d" / "Scan" / "Sub"},
        {"D:Scan", app / "D" / "Scan"},
        {"C:\\", app / "C"},
        {"D:/Scan/./x", app / "D" / "Scan" / "x"},
        {"\\\\server\\share\\Scan\\", app / "server" / "share" / "Scan"},
        {"Scan\\", app / "Scan"},
        {"relative/dir", app / "relative" / "dir"},
        {"", app},
        {"/srv/qorva/", "/srv/qorva/"},
        {"/srv/掃描", "/srv/掃描"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        // Normalising both sides removes "." and doubled separators but keeps a trailing one, so a
        // result ending in "/" still differs from one without it.
        EXPECT_EQ(MapLocalPath(c.local, app).lexically_normal(), c.mapped.lexically_normal());
    }
    // Backslashes count as separators before ".." is looked for, and a drive is accepted at the
    // start but not in a later part.
    for (const char* bad : {"D:\\..\\..\\etc", "..\\x", "D:\\Scan\\C:\\x"}) {
        EXPECT_THROW(MapLocalPath(bad, app), UnsafeNameError) << bad;
    }
}

SessionParams sessionFor(const fs::path& appData, const char* work, const char* unit, const char* mode) {
    SessionParams p;
    p.FAppDataDir = appData.string() + "/";
    p.FWork_no = work;
    p.FUserUnit = unit;
    p.FMode = mode;
    return p;
}

TEST(WorkDir, FoldersOfAWindowsLocalPath) {
    test::TempDir app;
    SessionParams p = sessionFor(app.path(), "VOD", "台北分行", "NSCAN");
    StoreFolders f = DeriveStoreFolders("D:\\Scan\\", p);
    const fs::path local = app / "D" / "Scan";
    EXPECT_EQ(f.LocalPath.lexically_normal(), local);
    EXPECT_EQ(f.OmrSite, local / "OMRSITE");
    EXPECT_EQ(f.KeyinSite, local / "Site");
    EXPECT_EQ(f.Samples, local / "Sample" / "VOD");
    EXPECT_EQ(f.UnitFolder, local / "Scantemp" / "VOD" / "台北分行");
    EXPECT_EQ(f.WorkDir, local / "Scantemp" / "VOD" / "台北分行" / "NSCAN");
    // This has to stand before MakeStoreFolders, which creates the folder it looks for.
    EXPECT_FALSE(fs::exists(local)) << "deriving creates nothing";

    MakeStoreFolders(f);
    for (const fs::path& d : {f.OmrSite, f.KeyinSite, f.Samples, f.UnitFolder, f.WorkDir})
        EXPECT_TRUE(fs::is_directory(d)) << d;
}

TEST(WorkDir, FoldersOfAPosixLocalPathReuseExistingSpellingsAndDropEmptyLevels) {
    test::TempDir root;
    // The lower-case "scantemp" and "vod" are there before deriving, so the requested "Scantemp"
    // and "VOD" have to resolve to them. No sample folder exists, which is why Samples keeps the
    // requested spelling.
    fs::create_directories(root / "scantemp" / "vod" / "NSCAN");
    SessionParams p = sessionFor("/nonexistent", "VOD", "", "NSCAN");
    StoreFolders f = DeriveStoreFolders(root.path().string() + "/", p);
    EXPECT_EQ(f.LocalPath.lexically_normal(), root.path() / "");
    // An empty unit adds no level; the existing folders are used as spelled on disk.
    EXPECT_EQ(f.UnitFolder, root / "scantemp" / "vod");
    EXPECT_EQ(f.WorkDir, root / "scantemp" / "vod" / "NSCAN");
    EXPECT_EQ(f.Samples.lexically_normal(), root / "Sample" / "VOD");
}

TEST(WorkDir, MakingFoldersRemovesEmptyCaseFoldersOnly) {
    test::TempDir root;
    SessionParams p = sessionFor("/nonexistent", "VOD", "U1", "NSCAN");
    StoreFolders f = DeriveStoreFolders(root.path().string(), p);
    fs::create_directories(f.WorkDir / "EMPTYCASE");
    fs::create_directories(f.WorkDir / "CASE1");
    // A file of zero bytes is enough to keep the case: the folder counts as empty by its entries,
    // not by their size.
    test::writeBytes(f.WorkDir / "CASE1" / "Context.dat", "");
    test::writeBytes(f.WorkDir / "CaseList.dat", "CASE1\r\n");
    MakeStoreFolders(f);
    EXPECT_FALSE(fs::exists(f.WorkDir / "EMPTYCASE"));
    EXPECT_TRUE(fs::exists(f.WorkDir / "CASE1" / "Context.dat"));
    EXPECT_TRUE(fs::exists(f.WorkDir / "CaseList.dat"));
}

TEST(WorkDir, UnsafeSessionNamesAreRefusedBeforeAnythingIsTouched) {
    test::TempDir root;
    struct Case {
        const char *work, *unit, *mode;
    };
    // Each row spoils one of the three names and leaves the other two valid, so no check can hide
    // behind another.
    const Case cases[] = {
        {"..", "U1", "NSCAN"},  {"VOD", "../../x", "NSCAN"}, {"VOD", "U1", "NS/CAN"},
        {"VOD", "C:", "NSCAN"}, {"V\nOD", "U1", "NSCAN"},
    };
    for (const Case& c : cases) {
        SessionParams p = sessionFor(root.path(), c.work, c.unit, c.mode);
        EXPECT_THROW(DeriveStoreFolders("D:\\Scan\\", p), UnsafeNameError) << c.work << c.unit << c.mode;
    }
    EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(WorkDir, CaseAndFolderNamesAreCheckedAndMatchedWithoutRegardToCase) {
    test::TempDir work;
    fs::create_directories(work / "abc0000000000001" / "Upload");
    // An existing folder wins with its spelling on disk; the next line shows that a name without a
    // match is used as requested.
    EXPECT_EQ(CaseDirOf(work.path(), "ABC0000000000001"), work / "abc0000000000001");
    EXPECT_EQ(CaseDirOf(work.path(), "NEW0000000000001"), work / "NEW0000000000001");
    EXPECT_EQ(DocFolderDirOf(work / "abc0000000000001", "upload"), work / "abc0000000000001" / "Upload");
    // The empty name would give the parent folder itself, and joining "/etc" with operator/ would
    // replace the parent altogether.
    for (const char* bad : {"..", "../x", "a\\b", "", "/etc", "D:x", "a\rb"}) {
        EXPECT_THROW(CaseDirOf(work.path(), bad), UnsafeNameError) << bad;
        EXPECT_THROW(DocFolderDirOf(work.path(), bad), UnsafeNameError) << bad;
        EXPECT_THROW(FileInFolder(work.path(), bad, "page"), UnsafeNameError) << bad;
    }
    // The loop above has proved that "../x" throws; this reads the message, which must say what
    // kind of name was refused and quote it.
    try {
        CaseDirOf(work.path(), "../x");
    } catch (const UnsafeNameError& e) {
        EXPECT_NE(std::string(e.what()).find("case number \"../x\""), std::string::npos) << e.what();
    }
}

TEST(WorkDir, AttachmentFolderOfTheSession) {
    SessionParams p;
    // An unset FIs_In_Wh acts like "N".
    EXPECT_EQ(AttachFolderFor(p), "S_Attach");
    p.FIs_In_Wh = "Y";
    EXPECT_EQ(AttachFolderFor(p), "Attach");
    p.FIs_In_Wh = "N";
    EXPECT_EQ(AttachFolderFor(p), "S_Attach");
}

TEST(WorkDir, UnnumberedCaseTakesTheFirstFreeNumber) {
    test::TempDir work;
    // A null translator leaves the built-in word as it is.
    EXPECT_EQ(NewUnnumberedCaseID(work.path(), nullptr), "未配號0001");
    fs::create_directory(work / "未配號0001");
    fs::create_directory(work / "未配號0003");
    test::writeBytes(work / "未配號0002", "");  // a file blocks the name too
    EXPECT_EQ(NewUnnumberedCaseID(work.path(), nullptr), "未配號0004");

    auto english = [](const std::string& w) { return w == "未配號" ? std::string("Unnumbered") : w; };
    // The lower-case folder blocks "Unnumbered0001", because taken names are compared without
    // regard to case.
    fs::create_directory(work / "unnumbered0001");
    EXPECT_EQ(NewUnnumberedCaseID(work.path(), english), "Unnumbered0002");

    // The translated word passes through the name check as well: "../" would otherwise give
    // "../0001", beside the work folder.
    auto hostile = [](const std::string&) { return std::string("../"); };
    EXPECT_THROW(NewUnnumberedCaseID(work.path(), hostile), UnsafeNameError);
}

TEST(WorkDir, NoUnnumberedCaseWhenAllNumbersAreTaken) {
    test::TempDir work;
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "X%04d", n);
        test::writeBytes(work / name, "");  // files block a number as folders do, and are cheap to make
    }
    auto word = [](const std::string&) { return std::string("X"); };
    // The number stays at four digits, so after 9999 the result is nullopt and not a longer name.
    EXPECT_EQ(NewUnnumberedCaseID(work.path(), word), std::nullopt);
    // A gap in the middle is found again, so the search does not simply continue after the highest
    // number.
    fs::remove(work / "X5000");
    EXPECT_EQ(NewUnnumberedCaseID(work.path(), word), "X5000");
}

// An absolute LOCAL_PATH from the service may not climb or land in the
// machine's own folders; /var/tmp, /srv, /home and the like are fine.
TEST(WorkDir, AbsoluteLocalPathStaysOutOfSystemFolders) {
    const fs::path app = "/home/op/.local/share/ZEL/VT_QORVA/";
    // "/srv/scan/../x" would stay below /srv and is refused all the same, since a ".." is not
    // resolved but rejected. "//etc" and "/./etc/" show that extra separators and "." do not hide
    // a system folder.
    for (const char* bad :
         {"/", "/etc", "/etc/qorva", "/usr/local/scan", "/bin", "/proc/self", "/sys", "/dev/shm/x", "/boot",
          "/var", "/var/lib/qorva", "/run/user", "/srv/../etc", "/srv/scan/../x", "//etc", "/./etc/"}) {
        try {
            MapLocalPath(bad, app);
            ADD_FAILURE() << bad << " was taken";
        } catch (const UnsafeNameError& e) {
            // The message ends with the path as it was given, not in a normalised form.
            EXPECT_EQ(std::string(e.what()), std::string(kLocalPathRefusedText) + bad);
        }
    }
    // "/data/etc" passes because system folders are matched from the root, not by a name further
    // down.
    for (const char* good :
         {"/srv/qorva", "/var/tmp/qorva", "/home/op/scan", "/tmp/scan", "/data/etc", "/opt/scan"})
        EXPECT_EQ(MapLocalPath(good, app), fs::path(good)) << good;
    // A symbolic link that leads into a system folder counts as that folder.
    test::TempDir dir;
    // Only the link exists, not "qorva" below it, so links must be resolved for the part of the
    // path that is already there.
    fs::create_directory_symlink("/etc", dir / "looks-harmless");
    EXPECT_THROW(MapLocalPath((dir / "looks-harmless" / "qorva").string(), app), UnsafeNameError);
}

// The store is the operator's alone, also where LOCAL_PATH lies outside the
// home folder; a folder the control did not make keeps its mode.
TEST(WorkDir, StoreFoldersAreMadeForTheOwnerAlone) {
    test::TempDir dir;
    fs::create_directories(dir / "shared");
    // Set explicitly, because the mode that create_directories gives depends on the umask of the
    // process.
    fs::permissions(dir / "shared", fs::perms(0755));
    SessionParams p = sessionFor(dir / "app", "VOD", "U01", "NSCAN");
    StoreFolders f = DeriveStoreFolders((dir / "shared" / "qorva").string(), p);
    MakeStoreFolders(f);
    auto mode = [](const fs::path& path) {
        // The mask leaves out the set-group-ID bit, which a new folder can inherit from its
        // parent.
        return static_cast<unsigned>(fs::status(path).permissions()) & 0777u;
    };
    EXPECT_EQ(mode(dir / "shared"), 0755u);
    // The parents are listed because intermediate levels are created in the same run and need the
    // same mode as the last one.
    for (const fs::path& made : {f.LocalPath, f.OmrSite, f.KeyinSite, f.Samples, f.Samples.parent_path(),
                                 f.UnitFolder, f.UnitFolder.parent_path(), f.WorkDir})
        EXPECT_EQ(mode(made), 0700u) << made;
    // Folders of an earlier version, made 0755, are tightened.
    fs::permissions(f.WorkDir, fs::perms(0755));
    MakeStoreFolders(f);
    EXPECT_EQ(mode(f.WorkDir), 0700u);
}

}  // namespace
}  // namespace qs
