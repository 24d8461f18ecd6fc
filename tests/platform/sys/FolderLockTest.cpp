/*
 * Checks FolderLock, a lock on a named file in a folder that one process at a time can hold.
 * Acquire takes it and writes the holder's pid and a newline into the file, and another process's
 * Acquire throws FolderLockBusy carrying that pid. The tests fork children to make the competing
 * attempts, since the lock is held per process. Results return through the exit status and a pipe.
 * The lock is released when the lock object goes away or the holding process dies, and a failure
 * to create the file throws system_error naming its path.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sys/FolderLock.h"
#include "support/PastaTemporaria.h"

namespace vorn::sys {
namespace {

using TempFolder = vorn::testes::PastaTemporaria;

constexpr const char* kLockName = "server.lock";

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a child process gets when it tries the lock: 0 taken, 1 busy (the holder's pid written to
// `pipeFd`), 2 another failure.
[[noreturn]] void TryInChild(const std::filesystem::path& folder, int pipeFd) {
    // std::_Exit ends the forked copy without running atexit handlers or flushing the test
    // framework's output a second time.
    try {
        const FolderLock lock = FolderLock::Acquire(folder, kLockName);
        std::_Exit(0);
    } catch (const FolderLockBusy& busy) {
        // The pid is written as decimal text, well under the 32 bytes the parent reads.
        const std::string pid = std::to_string(busy.Holder());
        [[maybe_unused]] const auto n = ::write(pipeFd, pid.data(), pid.size());
        std::_Exit(1);
    } catch (...) {
        std::_Exit(2);
    }
}

// Runs TryInChild in a child process; its exit status and what it wrote.
std::pair<int, std::string> TryFromAnotherProcess(const std::filesystem::path& folder) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    // TryInChild never returns, so the child cannot fall through into the parent's code.
    if (child == 0) {
        ::close(fds[0]);
        TryInChild(folder, fds[1]);
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    char buf[32];
    const auto n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    // -1 marks a child that did not exit normally, for example one killed by a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0)};
}

TEST(FolderLock, AnotherProcessIsRefusedWithTheHoldersPid) {
    TempFolder folder;
    {
        const FolderLock lock = FolderLock::Acquire(folder.Caminho(), kLockName);
        EXPECT_EQ(lock.File(), folder.Caminho() / kLockName);
        // The child must be refused, and it must report this process as the holder.
        EXPECT_EQ(TryFromAnotherProcess(folder.Caminho()), std::make_pair(1, std::to_string(::getpid())));
        // Last: reading the file in the holding process would release the lock (a record lock goes
        // with any descriptor of the file the process closes).
        EXPECT_EQ(FileText(lock.File()), std::to_string(::getpid()) + "\n");
    }
    // Released with the lock object: the next process takes it.
    EXPECT_EQ(TryFromAnotherProcess(folder.Caminho()).first, 0);
}

TEST(FolderLock, GoesWithAKilledHolder) {
    TempFolder folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        try {
            const FolderLock lock = FolderLock::Acquire(folder.Caminho(), kLockName);
            // The byte tells the parent the lock is held. The parent's blocking read waits for it,
            // so the parent never tries the lock before the child holds it.
            [[maybe_unused]] const auto n = ::write(ready[1], "x", 1);
            // The child holds the lock until the signal kills it.
            for (;;) ::pause();
        } catch (...) {
            std::_Exit(2);
        }
    }
    ::close(ready[1]);
    char x = 0;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    ::close(ready[0]);
    EXPECT_THROW(
        {
            try {
                FolderLock::Acquire(folder.Caminho(), kLockName);
            } catch (const FolderLockBusy& busy) {
                EXPECT_EQ(busy.Holder(), holder);
                // Rethrowing lets EXPECT_THROW also check the exception type.
                throw;
            }
        },
        FolderLockBusy);
    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    const FolderLock lock = FolderLock::Acquire(folder.Caminho(), kLockName);
    // The file now names the new holder.
    EXPECT_EQ(FileText(lock.File()), std::to_string(::getpid()) + "\n");
}

TEST(FolderLock, AFolderThatCannotHoldTheFileIsNamed) {
    TempFolder folder;
    const auto missing = folder.Caminho() / "missing";
    try {
        FolderLock::Acquire(missing, kLockName);
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        // The message must include the full path of the lock file.
        EXPECT_NE(std::string(e.what()).find((missing / kLockName).string()), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vorn::sys
