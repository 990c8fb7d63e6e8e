#include "command_splitter_class.h"

#include "utils/json_fields.h"

#include <cctype>

namespace {

// A command that resynchronises the stream is an ordinary one, a few hundred
// bytes; looking further for its end would make a hostile stream costly.
constexpr size_t maxResyncLength = 4096;

} // namespace

bool CommandSplitter::append(const char *data, size_t size)
{
    if (buffer.size() + size > capacity) {
        buffer.clear();
        return false;
    }
    buffer.append(data, size);
    return true;
}

bool CommandSplitter::next(std::string &command)
{
    size_t start = 0;
    while (start < buffer.size() && std::isspace(static_cast<unsigned char>(buffer[start])))
        ++start;
    buffer.erase(0, start);
    if (buffer.empty())
        return false;
    size_t length = 0;
    if (buffer.front() == '{') {
        length = objectLength(0);
        const size_t resync = length == 0 ? resyncPoint() : 0;
        if (resync > 0) {
            buffer.erase(0, resync);
            dropped += resync;
            length = objectLength(0);
        }
    } else
        length = buffer.find('{') == std::string::npos ? buffer.size() : buffer.find('{');
    if (length == 0)
        return false;
    command = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

void CommandSplitter::clear()
{
    buffer.clear();
}

size_t CommandSplitter::takeDropped()
{
    const size_t taken = dropped;
    dropped = 0;
    return taken;
}

// Length of the object that begins at start, 0 while it is unfinished or
// longer than limit.
size_t CommandSplitter::objectLength(size_t start, size_t limit) const
{
    int depth = 0;
    const size_t end = limit < buffer.size() - start ? start + limit : buffer.size();
    // An unfinished string ends at the buffer's end, and so does the loop.
    for (size_t i = start; i < end; ++i) {
        const char c = buffer[i];
        if (c == '"') {
            i = jsonStringEnd(buffer, i);
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i + 1 - start;
        }
    }
    return 0;
}

// Where a new command begins inside the unfinished one at the front: a "{"
// opening an object that is complete, parses on its own, holds "ORDER" or
// "TOKEN" (which no group of a command holds) and is followed by nothing but
// white space or the next "{". 0 when there is none.
size_t CommandSplitter::resyncPoint() const
{
    for (size_t i = buffer.find('{', 1); i != std::string::npos; i = buffer.find('{', i + 1)) {
        const size_t length = objectLength(i, maxResyncLength);
        if (length == 0)
            continue;
        size_t after = i + length;
        while (after < buffer.size() && std::isspace(static_cast<unsigned char>(buffer[after])))
            ++after;
        Json::Value parsed;
        if ((after == buffer.size() || buffer[after] == '{') && parseOrderMessage(buffer.substr(i, length), parsed)
            && (parsed.isMember("ORDER") || parsed.isMember("TOKEN")))
            return i;
    }
    return 0;
}
