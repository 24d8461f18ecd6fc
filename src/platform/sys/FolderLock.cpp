#include "platform/sys/FolderLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace vorn::sys {

namespace {

flock WholeFileWriteLock() {
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long
    return lock;
}

// The process that holds a conflicting lock on the file; 0 when none does any more.
pid_t LockHolder(int fd) {
    flock probe = WholeFileWriteLock();
    if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
    return probe.l_pid;
}

void WritePid(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    // Only for people who read the file: a failure here leaves the lock as good as ever.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, text.data(), text.size(), 0);
    }
}

}  // namespace

FolderLock FolderLock::Acquire(const std::filesystem::path& folder, std::string_view name) {
    std::filesystem::path file = folder / std::string(name);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    flock lock = WholeFileWriteLock();
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
        const int error = errno;
        const pid_t holder = (error == EACCES || error == EAGAIN) ? LockHolder(fd) : 0;
        ::close(fd);
        if (error == EACCES || error == EAGAIN)
            throw FolderLockBusy(file.string() + " is locked by process " + std::to_string(holder), holder);
        throw std::system_error(error, std::generic_category(), "cannot lock " + file.string());
    }
    WritePid(fd);
    return FolderLock(fd, std::move(file));
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        file_ = std::move(other.file_);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock; the file stays for the next holder
}

}  // namespace vorn::sys
