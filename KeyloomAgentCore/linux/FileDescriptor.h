#pragma once

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace keyloom {

// An owned file descriptor, closed when replaced or destroyed.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// A close-on-exec pipe whose ends are above 2, so that wiring a child's 0-2 cannot clobber them even
// when this process was started with a standard stream closed. Returns 0 or the errno.
inline int makeChildPipe(FileDescriptor &readEnd, FileDescriptor &writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    for (FileDescriptor *end : {&readEnd, &writeEnd}) {
        if (end->get() < 3) {
            const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
            if (moved < 0)
                return errno;
            end->reset(moved);
        }
    }
    return 0;
}

} // namespace keyloom
