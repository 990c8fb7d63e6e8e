#pragma once

#include <cstddef>
#include <string>

// Cuts a connection's byte stream into OrderMessage texts. One receive is not
// one command over TCP: a command may arrive in pieces, or two in one read.
// The splitter hands out each complete top-level JSON object in turn,
// counting braces outside strings. Text before an object is handed out as a
// piece of its own, so that it fails to parse and is logged.
class CommandSplitter {
public:
    static constexpr size_t capacity = 64 * 1024;

    // False when the unfinished text would grow beyond capacity: it is
    // dropped together with data.
    bool append(const char *data, size_t size);
    // Takes the next complete piece; false while none is complete.
    bool next(std::string &command);
    void clear();

private:
    size_t completeObjectLength() const;

    std::string buffer;
};
