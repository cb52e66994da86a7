/*
 * Runs the folder and text file helpers on real files below a TempDir and checks the disk
 * afterwards as well as the return value. Several checks use a spelling that differs from the disk
 * only in letter case, so they need a file system that tells the cases apart. Tests that depend on
 * HOME or XDG_DATA_HOME change them through ScopedEnv, which alters the environment of the whole
 * process until its destructor runs.
 */
#include "support/file_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/codepage.h"
#include "support/error.h"
#include "support/test_dir.h"

namespace fs = std::filesystem;

namespace qs {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv changes the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        // A null `value` removes the variable, which lets a test cover the case where it is not
        // set at all.
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; the string literals passed here do.
    const char* name_;
    // No value means the variable was not set before, which differs from being set to an empty
    // string; the destructor then unsets it.
    std::optional<std::string> old_;
};

TEST(ForceFolders, CreatesEachMissingLevelAndReusesOtherLetterCase) {
    TempDir dir;
    fs::create_directory(dir / "Work");
    // "work" matches the existing "Work", so the result has the spelling on disk and no trailing
    // separator. The missing levels "A123" and "Upload" are created as spelled in the request.
    EXPECT_EQ(ForceFolders(dir / "work" / "A123" / "Upload" / ""), dir / "Work" / "A123" / "Upload");
    EXPECT_TRUE(fs::is_directory(dir / "Work" / "A123" / "Upload"));
    EXPECT_FALSE(fs::exists(dir / "work"));
    EXPECT_EQ(ForceFolders(dir / "WORK" / "a123"), dir / "Work" / "A123");  // nothing to do

    // A plain file in the middle of the path cannot hold a subfolder, so the call must fail with a
    // message that names it.
    writeBytes(dir / "Work" / "file", "x");
    try {
        ForceFolders(dir / "Work" / "file" / "sub");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("file"), std::string::npos) << e.what();
    }
    fs::permissions(dir / "Work", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // root may write anyway
        EXPECT_THROW(ForceFolders(dir / "Work" / "new"), Error);
    }
}

TEST(DeleteTree, RemovesEverythingButNeverFollowsLinksOut) {
    TempDir dir;
    fs::create_directories(dir / "outside" / "keep");
    writeBytes(dir / "outside" / "keep" / "page.tif", "page");
    writeBytes(dir / "outside" / "note.txt", "note");
    fs::create_directories(dir / "case" / "DocA" / "sub");
    writeBytes(dir / "case" / "DocA" / "001_X.tif", "x");
    writeBytes(dir / "case" / "Context.dat", "y");
    // Two links lead out of the tree, one to a folder and one to a file. Deleting the tree may
    // remove the links but must not touch "outside".
    fs::create_directory_symlink(dir / "outside" / "keep", dir / "case" / "DocA" / "linkdir");
    fs::create_symlink(dir / "outside" / "note.txt", dir / "case" / "linkfile");
    fs::permissions(dir / "case" / "DocA" / "001_X.tif", fs::perms::owner_read);
    // On POSIX, removing an entry needs write permission on the folder that holds it, so a
    // read-only DocA would stop a plain delete. The mode is set last because the entries of DocA
    // must be created first.
    fs::permissions(dir / "case" / "DocA",
                    fs::perms::owner_read | fs::perms::owner_exec);  // read-only folder

    EXPECT_TRUE(DeleteTree(dir / "case" / ""));
    EXPECT_FALSE(fs::exists(dir / "case"));
    EXPECT_EQ(readBytes(dir / "outside" / "keep" / "page.tif"), "page");
    EXPECT_EQ(readBytes(dir / "outside" / "note.txt"), "note");

    // A link to a folder given as the tree itself: the link goes, the target stays.
    fs::create_directory_symlink(dir / "outside", dir / "alias");
    EXPECT_TRUE(DeleteTree(dir / "alias"));
    // symlink_status looks at the link itself. A plain exists would follow it and could not tell a
    // removed link from one whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "alias")));
    EXPECT_TRUE(fs::exists(dir / "outside" / "keep" / "page.tif"));

    // A tree that does not exist counts as deleted.
    EXPECT_TRUE(DeleteTree(dir / "missing"));
}

TEST(DeleteTree, RefusesDangerousPaths) {
    TempDir dir;
    fs::create_directories(dir / "home" / "user" / "data");
    fs::create_directories(dir / "a" / "b");
    // HOME points into the temporary folder, so the real home folder is not involved. The
    // temporary path behind c_str() lives until the constructor returns, and setenv has copied the
    // text by then.
    ScopedEnv home("HOME", (dir / "home" / "user").c_str());

    // The last row reaches the home folder through "a/..", so comparing its text with HOME would
    // not show that they are the same folder.
    const fs::path refused[] = {
        "",
        "/",
        "a",
        "/ab",
        dir / "a" / "b" / "..",      // would delete "a"
        dir / "a" / "." / "b",       // a "." part
        dir / "home" / "user",       // the home folder
        dir / "home" / "user" / "",  // the same with a trailing separator
        dir / "home",                // above the home folder
        dir / "a" / ".." / "home" / "user",
    };
    for (const auto& p : refused) EXPECT_FALSE(DeleteTree(p)) << p;
    // A false result alone would not show that nothing was deleted, so the folders are checked as
    // well.
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_TRUE(fs::is_directory(dir / "home" / "user" / "data"));

    EXPECT_TRUE(DeleteTree(dir / "home" / "user" / "data"));  // below the home folder is fine
    EXPECT_FALSE(fs::exists(dir / "home" / "user" / "data"));
}

TEST(Folders, RemoveEmptySubfoldersLooksOneLevelDeep) {
    TempDir dir;
    fs::create_directories(dir / "Empty");
    fs::create_directories(dir / "WithDownload" / "Download");
    fs::create_directories(dir / "WithFile");
    // A file of zero bytes still makes its folder non-empty, so WithFile must survive.
    writeBytes(dir / "WithFile" / "Context.dat", "");
    writeBytes(dir / "top.dat", "");

    EXPECT_TRUE(HasSubfolders(dir.path()));
    EXPECT_TRUE(HasSubfolders(dir / "WithDownload"));
    EXPECT_FALSE(HasSubfolders(dir / "WithFile"));
    EXPECT_FALSE(HasSubfolders(dir / "missing"));

    // WithDownload holds nothing but the empty folder Download. Neither goes: Download lies one
    // level too deep, and WithDownload is not empty.
    RemoveEmptySubfolders(dir.path());
    EXPECT_FALSE(fs::exists(dir / "Empty"));
    EXPECT_TRUE(fs::exists(dir / "WithDownload" / "Download"));
    EXPECT_TRUE(fs::exists(dir / "WithFile" / "Context.dat"));
    EXPECT_TRUE(fs::exists(dir / "top.dat"));
}

TEST(Folders, ApplicationDataFolder) {
    ScopedEnv home("HOME", "/home/op");
    {
        // The inner block restores XDG_DATA_HOME before the next case sets its own value.
        ScopedEnv xdg("XDG_DATA_HOME", "/data/op");
        EXPECT_EQ(LocalAppDataFolder().string(), "/data/op/");
        EXPECT_EQ(AppDataDir().string(), "/data/op/ZEL/VT_QORVA/");
        EXPECT_EQ((AppDataDir() / "QORVACheck.log").string(), "/data/op/ZEL/VT_QORVA/QORVACheck.log");
    }
    {
        // A relative value is ignored, and the folder is built from HOME: "/home/op" gives
        // "/home/op/.local/share/".
        ScopedEnv xdg("XDG_DATA_HOME", "relative/not/allowed");
        EXPECT_EQ(LocalAppDataFolder().string(), "/home/op/.local/share/");
    }
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(LocalAppDataFolder().string(), "/home/op/.local/share/");
}

TEST(TextFiles, SaveLoadAndAppendThroughTheCodePage) {
    TempDir dir;
    // Line breaks become CR LF and a missing final one is added, so the two lines end up as
    // "資料\r\nline2\r\n" in the code page.
    SaveText("資料\nline2", dir / "t.dat");
    EXPECT_EQ(readBytes(dir / "t.dat"), encodeToCodePage("資料\r\nline2\r\n"));
    EXPECT_EQ(LoadText(dir / "T.DAT"), "資料\r\nline2\r\n");
    EXPECT_EQ(LoadText(dir / "missing.dat"), "");

    AppendLine("第三", dir / "t.dat");
    EXPECT_EQ(readBytes(dir / "t.dat"), encodeToCodePage("資料\r\nline2\r\n第三\r\n"));
    AppendLine("first", dir / "new.dat");
    EXPECT_EQ(readBytes(dir / "new.dat"), "first\r\n");
    // An empty path means there is no file to write to; the call returns without an error.
    AppendLine("ignored", "");

    // Empty text has no line to end, so the file gets zero bytes and not a lone CR LF.
    SaveText("", dir / "empty.dat");
    EXPECT_EQ(readBytes(dir / "empty.dat"), "");
    SaveText("们", dir / "u.dat", FileEncoding::Utf8);
    EXPECT_EQ(readBytes(dir / "u.dat"), "们\r\n");

    // A character CP950 cannot hold is refused and the file keeps what it had.
    EXPECT_THROW(AppendLine("们", dir / "t.dat"), EncodingError);
    EXPECT_EQ(LoadText(dir / "t.dat"), "資料\r\nline2\r\n第三\r\n");
}

}  // namespace
}  // namespace qs
