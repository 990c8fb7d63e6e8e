#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Cuts a connection's byte stream into OrderMessage texts. One receive is not
// one command over TCP: a command may arrive in pieces, or two in one read.
// The splitter hands out each complete top-level JSON object in turn,
// counting braces outside strings. Text before an object is handed out as a
// piece of its own, so that it fails to parse and is logged. A command cut
// short would swallow the ones after it: once a later command that parses on
// its own is complete, the cut text before it is dropped.
//
// Whatever arrives, each byte is scanned a few times at most: the scans keep
// their state from one receive to the next.
class CommandSplitter {
public:
    // What the trusted client may have unfinished at once.
    static constexpr size_t capacity = 64 * 1024;

    explicit CommandSplitter(size_t limit = capacity);

    // False when the unfinished text would grow beyond the limit: it is
    // dropped together with data.
    bool append(const char *data, size_t size);
    // Takes the next complete piece; false while none is complete.
    bool next(std::string &command);
    void clear();
    // The bytes of cut commands dropped since the last call.
    size_t takeDropped();
    void setLimit(size_t bytes) { limit = bytes; }

private:
    // An object scanned from its "{" on, across receives.
    struct ObjectScan {
        size_t start = 0;
        size_t at = 0; // the next byte to scan
        int depth = 0;
        bool inString = false;
        bool escaped = false;

        // Scans up to end; true once the object is complete, at then one past its "}".
        bool advance(const std::string &text, size_t end);
    };

    bool takeFront(std::string &command);
    bool takeResynced(std::string &command);
    void findCandidates();
    bool followedByCommand(size_t end) const;
    bool isCommand(const ObjectScan &object) const;
    void consume(size_t from, size_t to, std::string &command);
    void compact();

    size_t limit;
    size_t dropped = 0;
    std::string buffer;
    size_t begin = 0; // bytes before it are handed out
    bool frontOpen = false;
    ObjectScan front;
    // Where a new command may begin inside the unfinished one at the front.
    std::vector<ObjectScan> candidates;
    size_t searchedTo = 0;
};
