#ifndef PEERSOCKET_H
#define PEERSOCKET_H

#include <cstddef>
#include <string>

// Stream sockets in the abstract namespace, as the component uses them on a
// phone; each returns a descriptor or -1.
int listenAbstract(const std::string &name);
int acceptConnection(int listener);
int connectAbstract(const std::string &name);

// Writes all bytes; false once the connection is gone.
bool writeAll(int fd, const void *data, size_t size);
// Whether the other side has closed (or the connection broke); never blocks.
bool isClosedByPeer(int fd);
// Blocks until the other side closes, discarding what it sends.
void waitForClose(int fd);

#endif // PEERSOCKET_H
