#include "command_splitter_class.h"

#include "utils/json_fields.h"

#include <algorithm>
#include <cctype>

namespace {

// A command that resynchronises the stream is an ordinary one, a few hundred
// bytes; looking further for its end would make a hostile stream costly.
constexpr size_t maxResyncLength = 4096;
// Where a command may begin is followed at a few places at once, a newer one
// taking the place of the oldest, so that the work per byte stays bounded.
constexpr size_t maxCandidates = 4;
// White space between a command's "{" and its first key.
constexpr size_t maxLeadingSpace = 16;

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool CommandSplitter::ObjectScan::advance(const std::string &text, size_t end)
{
    for (; at < end; ++at) {
        const char c = text[at];
        if (escaped) {
            escaped = false;
        } else if (inString) {
            escaped = c == '\\';
            inString = c != '"';
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            ++at;
            return true;
        }
    }
    return false;
}

CommandSplitter::CommandSplitter(size_t limit) : limit(limit)
{
}

bool CommandSplitter::append(const char *data, size_t size)
{
    if (buffer.size() - begin + size > limit) {
        clear();
        return false;
    }
    buffer.append(data, size);
    return true;
}

bool CommandSplitter::next(std::string &command)
{
    while (begin < buffer.size() && isSpace(buffer[begin]))
        ++begin;
    if (begin == buffer.size()) {
        compact();
        return false;
    }
    if (buffer[begin] != '{') {
        const size_t object = buffer.find('{', begin);
        consume(begin, object == std::string::npos ? buffer.size() : object, command);
        return true;
    }
    return takeFront(command) || takeResynced(command);
}

void CommandSplitter::clear()
{
    buffer.clear();
    begin = 0;
    frontOpen = false;
    candidates.clear();
    searchedTo = 0;
}

size_t CommandSplitter::takeDropped()
{
    const size_t taken = dropped;
    dropped = 0;
    return taken;
}

bool CommandSplitter::takeFront(std::string &command)
{
    if (!frontOpen) {
        front = ObjectScan{begin, begin};
        frontOpen = true;
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [this](const ObjectScan &c) { return c.start <= begin; }),
                         candidates.end());
    }
    if (!front.advance(buffer, buffer.size()))
        return false;
    consume(begin, front.at, command);
    return true;
}

// A command complete inside the unfinished one at the front: the text before
// it is dropped.
bool CommandSplitter::takeResynced(std::string &command)
{
    findCandidates();
    for (size_t i = 0; i < candidates.size();) {
        ObjectScan &candidate = candidates[i];
        const bool complete = candidate.advance(buffer, std::min(buffer.size(), candidate.start + maxResyncLength));
        if (complete && followedByCommand(candidate.at) && isCommand(candidate)) {
            dropped += candidate.start - begin;
            const ObjectScan found = candidate;
            consume(found.start, found.at, command);
            return true;
        }
        if (complete || candidate.at - candidate.start >= maxResyncLength)
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    return false;
}

// A "{" whose first key begins with a capital letter, as a command's keys do
// and the keys of its groups do not.
void CommandSplitter::findCandidates()
{
    for (size_t at = std::max(searchedTo, begin + 1);; ++at) {
        at = buffer.find('{', at);
        if (at == std::string::npos) {
            searchedTo = buffer.size();
            return;
        }
        size_t key = at + 1;
        while (key < buffer.size() && key - at <= maxLeadingSpace && isSpace(buffer[key]))
            ++key;
        if (key - at > maxLeadingSpace)
            continue;
        if (key + 1 >= buffer.size()) {
            searchedTo = at; // decided once more has arrived
            return;
        }
        if (buffer[key] == '"' && std::isupper(static_cast<unsigned char>(buffer[key + 1]))) {
            if (candidates.size() == maxCandidates)
                candidates.erase(candidates.begin());
            candidates.push_back(ObjectScan{at, at});
        }
    }
}

// Nothing but white space follows, or the next "{".
bool CommandSplitter::followedByCommand(size_t end) const
{
    while (end < buffer.size() && isSpace(buffer[end]))
        ++end;
    return end == buffer.size() || buffer[end] == '{';
}

// Parses on its own and holds "ORDER" or "TOKEN", which no group of a command holds.
bool CommandSplitter::isCommand(const ObjectScan &object) const
{
    Json::Value parsed;
    return parseOrderMessage(buffer.substr(object.start, object.at - object.start), parsed)
        && (parsed.isMember("ORDER") || parsed.isMember("TOKEN"));
}

void CommandSplitter::consume(size_t from, size_t to, std::string &command)
{
    command.assign(buffer, from, to - from);
    begin = to;
    frontOpen = false;
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [to](const ObjectScan &c) { return c.start < to; }),
                     candidates.end());
    compact();
}

// Drops the handed-out bytes once they make up half the buffer, so that
// moving the rest costs no more than the bytes that came in.
void CommandSplitter::compact()
{
    if (begin == 0 || begin * 2 < buffer.size() || frontOpen)
        return;
    buffer.erase(0, begin);
    for (ObjectScan &candidate : candidates) {
        candidate.start -= begin;
        candidate.at -= begin;
    }
    searchedTo = searchedTo > begin ? searchedTo - begin : 0;
    begin = 0;
}
