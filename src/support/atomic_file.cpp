// Atomic file replacement: the new bytes go to a uniquely named temporary file
// in the target's folder, are flushed to disk, and the temporary file is
// renamed over the target (rename is atomic within one file system). The
// folder is then flushed too, so the rename itself survives a power loss.
#include "support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "support/atomic_file_testing.h"
#include "support/error.h"

namespace qs {
namespace {

std::atomic<testing::AtomicWriteFault> g_fault{testing::AtomicWriteFault::None};
std::mutex g_faultMutex;
std::string g_faultFile;  // empty: every file
std::atomic<unsigned long> g_counter{0};

constexpr const char* kTempMarker = "~qs";
constexpr const char* kTempSuffix = ".tmp";

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what, int err) {
    throw Error("cannot write \"" + file.string() + "\": " + what + ": " + std::strerror(err));
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
  public:
    TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!released_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    void release() { released_ = true; }

  private:
    std::filesystem::path path_;
    int fd_;
    bool released_ = false;
};

// The test fault that applies to a write of `file`.
testing::AtomicWriteFault faultFor(const std::filesystem::path& file) {
    const testing::AtomicWriteFault fault = g_fault.load();
    if (fault == testing::AtomicWriteFault::None) return fault;
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (!g_faultFile.empty() && file.filename().string() != g_faultFile)
        return testing::AtomicWriteFault::None;
    return fault;
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file) {
    if (faultFor(file) == testing::AtomicWriteFault::FailWrite) fail(file, "writing the new content", ENOSPC);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(file, "writing the new content", errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void syncFolder(const std::filesystem::path& dir, const std::filesystem::path& file) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename is done; a folder we cannot open cannot be flushed either
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems do not flush folders (EINVAL); a real I/O error means
    // the new name may not be on disk.
    if (rc != 0 && err == EIO) fail(file, "flushing the folder", err);
}

}  // namespace

namespace testing {
void setAtomicWriteFault(AtomicWriteFault fault, std::string fileName) {
    {
        std::lock_guard<std::mutex> lock(g_faultMutex);
        g_faultFile = std::move(fileName);
    }
    g_fault.store(fault);
}
}  // namespace testing

bool isAtomicTempName(const std::string& fileName) {
    const std::string suffix = kTempSuffix;
    return fileName.size() > suffix.size() + 1 && fileName[0] == '.' &&
           fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           fileName.find(kTempMarker) != std::string::npos;
}

void writeFileAtomic(const std::filesystem::path& file, std::string_view bytes) {
    if (file.filename().empty()) fail(file, "no file name", EINVAL);
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) dir = ".";

    // Keep the mode of a file being replaced; a new file gets the usual
    // 0666 less the umask, applied by open().
    struct stat old {};
    bool hadOld = ::stat(file.c_str(), &old) == 0;
    if (hadOld && S_ISDIR(old.st_mode)) fail(file, "it is a folder", EISDIR);

    int fd = -1;
    std::filesystem::path tempPath;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name = "." + file.filename().string() + kTempMarker + std::to_string(::getpid()) + "-" +
                           std::to_string(g_counter.fetch_add(1)) + kTempSuffix;
        tempPath = dir / name;
        fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) fail(file, "creating a temporary file in its folder", errno);
    }
    if (fd < 0) fail(file, "creating a temporary file in its folder", EEXIST);
    TempFile temp(tempPath, fd);

    if (hadOld) (void)::fchmod(fd, old.st_mode & 07777);
    writeAll(fd, bytes, file);
    if (::fsync(fd) != 0) fail(file, "flushing the new content", errno);
    if (temp.close() != 0) fail(file, "closing the temporary file", errno);

    switch (faultFor(file)) {
        case testing::AtomicWriteFault::CrashBeforeRename:
            temp.release();
            throw testing::SimulatedCrash("simulated crash before replacing " + file.string());
        case testing::AtomicWriteFault::FailRename:
            fail(file, "replacing the old file", EIO);
        default:
            break;
    }

    if (::rename(temp.path().c_str(), file.c_str()) != 0) fail(file, "replacing the old file", errno);
    temp.release();
    syncFolder(dir, file);
}

bool readFileBytes(const std::filesystem::path& file, std::string& bytes) {
    bytes.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw Error("cannot read \"" + file.string() + "\": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            throw Error("cannot read \"" + file.string() + "\": it is a folder");
        }
        if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            bytes.clear();
            throw Error("cannot read \"" + file.string() + "\": " + std::strerror(err));
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace qs
