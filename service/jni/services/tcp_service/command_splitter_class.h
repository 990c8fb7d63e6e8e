#pragma once

#include <cstddef>
#include <string>

// Cuts a connection's byte stream into OrderMessage texts. One receive is not
// one command over TCP: a command may arrive in pieces, or two in one read.
// The splitter hands out each complete top-level JSON object in turn,
// counting braces outside strings. Text before an object is handed out as a
// piece of its own, so that it fails to parse and is logged. A command cut
// short would swallow the ones after it: once a later command that parses on
// its own is complete, the cut text before it is dropped.
class CommandSplitter {
public:
    static constexpr size_t capacity = 64 * 1024;

    // False when the unfinished text would grow beyond capacity: it is
    // dropped together with data.
    bool append(const char *data, size_t size);
    // Takes the next complete piece; false while none is complete.
    bool next(std::string &command);
    void clear();
    // The bytes of cut commands dropped since the last call.
    size_t takeDropped();

private:
    size_t objectLength(size_t start, size_t limit = capacity) const;
    size_t resyncPoint() const;

    size_t dropped = 0;
    std::string buffer;
};
