/*
 * Wraps the Unix stream socket calls for the video and control connections, hiding interrupted
 * calls and partial writes from the caller.
 */
#include "peersocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The zero byte left at the start of sun_path makes the name abstract. Such a name has no
// terminator, so the returned length sets its end: "scrcpy" gives the offset of sun_path + 1 + 6.
// Names too long for the field are cut.
socklen_t abstractAddress(const std::string &name, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

} // namespace

int listenAbstract(const std::string &name)
{
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) < 0 || listen(fd, 2) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int acceptConnection(int listener)
{
    int fd;
    do {
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int connectAbstract(const std::string &name)
{
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), length) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const void *data, size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process. send may take only part, hence the loop.
        const ssize_t written = send(fd, bytes, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

bool isClosedByPeer(int fd)
{
    char byte;
    // Peeking leaves any waiting byte in the queue. A result of 0 is an orderly close, while
    // EAGAIN means the connection is open but quiet.
    const ssize_t result = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return result == 0 || (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void waitForClose(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t result = recv(fd, buffer, sizeof buffer, 0);
        if (result == 0 || (result < 0 && errno != EINTR))
            return;
    }
}
