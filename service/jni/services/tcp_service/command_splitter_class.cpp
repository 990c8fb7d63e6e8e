#include "command_splitter_class.h"

#include "utils/json_fields.h"

#include <cctype>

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
    if (buffer.front() == '{')
        length = completeObjectLength();
    else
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

// Length of the object at the front of the buffer, 0 while it is unfinished.
size_t CommandSplitter::completeObjectLength() const
{
    int depth = 0;
    // An unfinished string ends at the buffer's end, and so does the loop.
    for (size_t i = 0; i < buffer.size(); ++i) {
        const char c = buffer[i];
        if (c == '"') {
            i = jsonStringEnd(buffer, i);
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i + 1;
        }
    }
    return 0;
}
