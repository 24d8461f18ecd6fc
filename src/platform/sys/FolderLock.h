// One process per folder: an advisory lock on a file in the folder, held for as long as the lock
// object lives. The kernel releases it when the process ends, however it ends (SIGKILL included),
// so a lock is never left behind by a crash. The file keeps the holder's process id for people
// who look at it; the id in a refusal comes from the kernel, not from the file.
//
// The lock is a POSIX record lock (fcntl): it conflicts with the same lock of another process, not
// with a second lock of the same process; closing any descriptor of the file in this process
// releases it, so nothing else of the process opens the file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::sys {

// Another process holds the lock.
class FolderLockBusy : public std::runtime_error {
  public:
    FolderLockBusy(const std::string& message, pid_t holder) : std::runtime_error(message), holder_(holder) {}
    // The holder's process id (0 when the kernel did not tell, e.g. it ended meanwhile).
    pid_t Holder() const noexcept { return holder_; }

  private:
    pid_t holder_;
};

class FolderLock {
  public:
    // Takes the lock on folder/name, creating the file when missing (mode 0640), and writes this
    // process's id into it. Raises FolderLockBusy when another process holds it, and
    // std::system_error (naming the file) when the file cannot be opened or locked.
    static FolderLock Acquire(const std::filesystem::path& folder, std::string_view name);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    const std::filesystem::path& File() const { return file_; }

  private:
    FolderLock(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}

    int fd_ = -1;
    std::filesystem::path file_;
};

}  // namespace vorn::sys
