// Descritor: the owner of an open file descriptor (a file, a socket), closed when it goes; -1 for
// none. Not copied; a close that fails is not reported (a caller that must know closes by hand).
#pragma once

#include <unistd.h>

namespace vorn::sys {

class Descritor {
  public:
    explicit Descritor(int fd) noexcept : fd_(fd) {}
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    ~Descritor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const noexcept { return fd_; }

  private:
    int fd_;
};

}  // namespace vorn::sys
