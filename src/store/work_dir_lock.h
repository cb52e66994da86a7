// One working directory has one owner at a time. Two controls on the same
// working directory (two browser tabs in the same mode, work type and unit)
// would empty or delete the store under each other; the session therefore
// holds an advisory lock (flock) on a lock file for as long as it lives.
//
// The lock file lies beside the working directory, not in it
// (Scantemp/<work>/<unit>/.<MODE>.lock): the modes that do not keep their
// store delete the working directory whole, and a lock file deleted while
// held would let the next control lock a new file while the old owner still
// works. The file holds the owner's process id, for the message only: the
// lock itself is the kernel's, released when the owner ends in any way
// (also kill -9), so a lock left by a dead process is simply taken over.
#pragma once

#include <filesystem>
#include <string>

namespace qs {

class WorkDirLock {
  public:
    WorkDirLock() = default;
    ~WorkDirLock();
    WorkDirLock(WorkDirLock&& other) noexcept;
    WorkDirLock& operator=(WorkDirLock&& other) noexcept;
    WorkDirLock(const WorkDirLock&) = delete;
    WorkDirLock& operator=(const WorkDirLock&) = delete;

    // The lock file of a working directory.
    static std::filesystem::path LockFileOf(const std::filesystem::path& workDir);

    // Takes the lock of `workDir` without waiting (its parent folder must
    // exist). False when another session holds it; `holder` then names its
    // process id when the file tells it. Throws qs::Error when the lock file
    // cannot be opened.
    bool TryLock(const std::filesystem::path& workDir, std::string& holder);
    bool Held() const { return fd_ >= 0; }
    void Release();

  private:
    int fd_ = -1;
};

}  // namespace qs
