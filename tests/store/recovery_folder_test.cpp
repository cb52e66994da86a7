// The recovery folder: which files of a case count as pages nobody
// delivered, listing, restoring and purging entries, and the lock that
// gives a working directory one owner.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "store/case_files.h"
#include "store/case_recovery.h"
#include "store/recovery_folder.h"
#include "store/work_dir_lock.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/test_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The store and the recovery folder are siblings inside one temporary directory, fresh for each
// test. Neither exists until a test writes into it or calls ForceFolders, which lets a test start
// without them.
class RecoveryFolderTest : public ::testing::Test {
  protected:
    fs::path work() const { return dir.path() / "work"; }
    fs::path recovery() const { return dir.path() / "Recovery"; }
    void write(const fs::path& file, const std::string& bytes) {
        ForceFolders(file.parent_path());
        test::writeBytes(file, bytes);
    }
    // An entry as MoveCaseToRecovery leaves it: a case folder with one page.
    fs::path entry(const std::string& id, const std::string& caseId, std::time_t made,
                   const std::string& page) {
        // The entry id and the case number are separate arguments, so a test can use an id such as
        // "old" that says nothing about its case. The page count of 1 in the info has to agree
        // with the single page written above it.
        const fs::path e = recovery() / id;
        write(e / "INCM0001" / "001_INCM00010100001.tif", page);
        WritePageList(e / "INCM0001", {"001_INCM00010100001.tif"});
        WriteCaseDocList(e, {{"INCM0001", 1}});
        WriteRecoveryInfo(e, {made, "ESCAN", caseId, 1, kRecoverySessionEnded, work().string()});
        return e;
    }
    test::TempDir dir;
};

TEST_F(RecoveryFolderTest, OnlyPagesThatDidNotComeUnchangedFromTheServiceCount) {
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // path below the case, bytes
        int pages;
    };
    // A file counts unless the same bytes lie under "Download", where attachments sit in
    // "AttFile". Lists, the download folder itself and "upload" add nothing. In the supplement row
    // 001_A.tif matches its download, while 001_B.tif and a.pdf have no counterpart, which makes
    // 2.
    const std::vector<Row> rows = {
        {"lists only", {{"CaseDocNo.dat", "INCM0001,1"}, {"INCM0001/Context.dat", ""}}, 0},
        {"downloaded pages, unchanged",
         {{"Download/001_A.tif", "page A"},
          {"Download/Context.dat", "001_A.tif"},
          {"INCM0001/001_A.tif", "page A"}},
         0},
        {"a downloaded attachment, unchanged", {{"Download/AttFile/a.pdf", "pdf"}, {"a.pdf", "pdf"}}, 0},
        {"a downloaded page changed",
         {{"Download/001_A.tif", "page A"}, {"INCM0001/001_A.tif", "page A, rotated"}},
         1},
        {"a supplement page beside the downloaded ones",
         {{"Download/001_A.tif", "page A"},
          {"INCM0001/001_A.tif", "page A"},
          {"INCM0001(2)/001_B.tif", "page B"},
          {"S_Attach/a.pdf", "pdf"}},
         2},
        {"the upload copy is not a page of its own", {{"upload/001.tif", "x"}, {"upload/Img.zip", "zip"}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path c = work() / "C1";
        // Every row reuses case C1, so files left from the row before would be counted in this
        // one.
        DeleteTree(c);
        ForceFolders(c);
        for (const auto& [name, bytes] : row.files) write(c / name, bytes);
        EXPECT_EQ(UndeliveredPageCount(c), row.pages);
        EXPECT_EQ(CasesWithUndeliveredPages(work()).size(), row.pages > 0 ? 1u : 0u);
    }
}

TEST_F(RecoveryFolderTest, ListedOldestFirstRestoredWithTheSameBytesAndNeverOverACase) {
    // The newer entry is made first, so the order checked below cannot come from the order of
    // creation.
    entry("20250102_100000_C2", "C2", 1735800000, "second");
    entry("20250101_100000_C1", "C1", 1735700000, "first");
    // An entry from before entries were described: told by its name and files.
    write(recovery() / "20240505_080910_C0_2" / "S_Attach" / "001.tif", "older");
    const std::vector<RecoveryEntry> list = ListRecoveryEntries(recovery());
    ASSERT_EQ(list.size(), 3u);
    // With no info file, the id "20240505_080910_C0_2" supplies the time and the case number, its
    // trailing "_2" being left out of "C0", and the page count comes from the one file in the
    // entry.
    EXPECT_EQ(list[0].id, "20240505_080910_C0_2");
    EXPECT_EQ(list[0].info.caseId, "C0");
    EXPECT_EQ(list[0].info.pages, 1);
    EXPECT_EQ(RecoveryTimeText(list[0].info.made), "2024-05-05 08:09:10");
    EXPECT_EQ(list[1].info.caseId, "C1");
    EXPECT_EQ(list[2].info.reason, kRecoverySessionEnded);
    EXPECT_EQ(list[2].info.mode, "ESCAN");

    // Back into a store: the same page bytes, listed, the entry gone.
    ForceFolders(work());
    // The store already lists another case, which shows that restoring appends C1 after X9 rather
    // than writing the list anew.
    WriteCaseList(work(), {"X9"});
    const fs::path restored = RestoreRecoveryEntry(recovery(), "20250101_100000_C1", work());
    EXPECT_EQ(restored, work() / "C1");
    EXPECT_EQ(readAll(work() / "C1" / "INCM0001" / "001_INCM00010100001.tif"), "first");
    EXPECT_FALSE(fs::exists(work() / "C1" / kRecoveryInfoFile));
    EXPECT_EQ(ReadCaseList(work()), (std::vector<std::string>{"X9", "C1"}));
    EXPECT_FALSE(fs::exists(recovery() / "20250101_100000_C1"));

    // A case of that number is there (also under another letter case): refused, nothing changes.
    entry("20250103_100000_c1", "c1", 1735900000, "third");
    EXPECT_THROW(RestoreRecoveryEntry(recovery(), "20250103_100000_c1", work()), Error);
    EXPECT_EQ(readAll(work() / "C1" / "INCM0001" / "001_INCM00010100001.tif"), "first");
    EXPECT_TRUE(fs::exists(recovery() / "20250103_100000_c1" / kRecoveryInfoFile));
    // "../work" leads to a folder that does exist, so checking for existence alone would let it
    // through; an id must name an entry inside the recovery folder. The next line covers an id
    // that names nothing.
    EXPECT_THROW(RestoreRecoveryEntry(recovery(), "../work", work()), Error);
    EXPECT_THROW(RestoreRecoveryEntry(recovery(), "nosuch", work()), Error);
}

TEST_F(RecoveryFolderTest, PurgeRemovesOnlyEntriesOlderThanTheDays) {
    // A made-up clock keeps the ages exact: with a limit of 30 days the cut falls on day 70, so
    // the entry from day 69 goes and the one from day 71 stays. A missing recovery folder yields
    // an empty list, not an error.
    const std::time_t now = 100 * 86400;
    entry("old", "C1", now - 31 * 86400, "a");
    entry("young", "C2", now - 29 * 86400, "b");
    EXPECT_EQ(PurgeRecoveryEntries(recovery(), 30, now), std::vector<std::string>{"old"});
    EXPECT_TRUE(fs::exists(recovery() / "young"));
    EXPECT_TRUE(PurgeRecoveryEntries(dir.path() / "missing", 30, now).empty());
}

TEST_F(RecoveryFolderTest, OneOwnerPerWorkingDirectoryAndADeadOwnersLockIsTakenOver) {
    ForceFolders(work());
    std::string holder;
    WorkDirLock first, second;
    ASSERT_TRUE(first.TryLock(work(), holder));
    // The lock also holds between two objects of one process, and the refused attempt reports the
    // owner's process id through holder.
    EXPECT_FALSE(second.TryLock(work(), holder));
    EXPECT_EQ(holder, std::to_string(getpid()));
    EXPECT_TRUE(WorkDirLock().TryLock(dir.path() / "other", holder)) << "another folder has its own lock";
    first.Release();
    EXPECT_TRUE(second.TryLock(work(), holder));
    // Released before the fork, since the child must be able to take the lock itself.
    second.Release();

    // An owner killed with SIGKILL leaves its lock file; the lock goes with it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        WorkDirLock lock;
        std::string h;
        const char c = lock.TryLock(work(), h) ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        // The child stays alive holding the lock until it is killed. Should pause return, _exit
        // ends it without running the destructors and exit handlers copied from the test process.
        pause();
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has tried for the lock, so the attempt below cannot run ahead of it;
    // '1' means the child got it.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    EXPECT_FALSE(second.TryLock(work(), holder));
    EXPECT_EQ(holder, std::to_string(child));
    kill(child, SIGKILL);
    // The signal alone does not mean the child has ended. Waiting for it makes sure its lock is
    // gone before the next attempt.
    waitpid(child, nullptr, 0);
    // The file outlives its owner, so its mere presence must not count as a held lock; the
    // takeover on the next line succeeds with the file still there.
    EXPECT_TRUE(fs::exists(WorkDirLock::LockFileOf(work())));
    EXPECT_TRUE(second.TryLock(work(), holder));
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
}  // namespace qs
