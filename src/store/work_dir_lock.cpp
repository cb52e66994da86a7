/*
 * Takes and gives up a kernel file lock through one descriptor per object, where -1 means that
 * nothing is held. TryLock finds the lock file with LockFileOf, opens it and stores the descriptor
 * only once the lock is won. Moving hands the descriptor over and leaves -1 behind, so only one
 * object releases it.
 */
#include "store/work_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "support/error.h"

namespace qs {

namespace fs = std::filesystem;

WorkDirLock::~WorkDirLock() {
    Release();
}

WorkDirLock::WorkDirLock(WorkDirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WorkDirLock& WorkDirLock::operator=(WorkDirLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

fs::path WorkDirLock::LockFileOf(const fs::path& workDir) {
    fs::path dir = workDir;
    // "u/A/" has an empty last part; dropping it gives "u/.A.lock", the same file as for "u/A".
    if (!dir.has_filename()) dir = dir.parent_path();
    return dir.parent_path() / ("." + dir.filename().string() + ".lock");
}

bool WorkDirLock::TryLock(const fs::path& workDir, std::string& holder) {
    Release();
    const fs::path file = LockFileOf(workDir);
    // No O_TRUNC here: the file is opened before the lock is won, and truncating would erase the
    // current owner's id.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw Error("\"" + file.string() + "\" cannot be opened: " + std::strerror(errno));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, since pread and close may overwrite errno.
        const int error = errno;
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        holder = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) holder.pop_back();
        ::close(fd);
        if (error == EWOULDBLOCK) return false;
        throw Error("\"" + file.string() + "\" cannot be locked: " + std::strerror(error));
    }
    // The owner's process id, for the next one's message.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, or a shorter id would keep the last digits of a longer one.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    fd_ = fd;
    return true;
}

void WorkDirLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace qs
