/*
 * Reads a simulated phone's state from files under the .sim folder of its root. Most answers are
 * read afresh on each call; only newTaps keeps state, the offset up to which it has read the input
 * log.
 */
#include "phonestate.h"

#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

bool readSize(const std::string &path, int &width, int &height)
{
    std::ifstream in(path);
    char x = 0;
    return bool(in >> width >> x >> height) && x == 'x' && width > 0 && height > 0;
}

} // namespace

PhoneState::PhoneState(std::string root)
    : m_root(std::move(root))
{
}

// The file need not exist; the callers treat a missing one as an empty or false answer, or create
// it.
std::string PhoneState::simFile(const std::string &relative) const
{
    return m_root + "/.sim/" + relative;
}

std::string PhoneState::model() const
{
    std::ifstream in(simFile("state.json"));
    Json::Value state;
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &state, &errors))
        return std::string();
    return state.get("model", "").asString();
}

// A missing or malformed override falls through to the plain size. On failure the outputs may have
// been changed, so use them only after true.
bool PhoneState::screenSize(int &width, int &height) const
{
    return readSize(simFile("wm/override"), width, height) || readSize(simFile("wm/size"), width, height);
}

bool PhoneState::isLive() const
{
    struct stat info;
    return stat(simFile("ticker.ready").c_str(), &info) == 0;
}

std::vector<std::pair<int, int>> PhoneState::newTaps()
{
    std::vector<std::pair<int, int>> taps;
    std::ifstream in(simFile("calls/input.log"), std::ios::binary);
    if (!in)
        return taps;
    if (m_inputLogOffset < 0) {
        in.seekg(0, std::ios::end);
        m_inputLogOffset = in.tellg();
        return taps;
    }
    in.seekg(m_inputLogOffset);
    std::string line;
    // One call per line, its arguments each ended by a NUL byte; a line
    // still being written waits for the next look.
    while (std::getline(in, line) && !in.eof()) {
        // The added 1 is the newline getline removed. Counting only finished lines makes the next
        // call start at the unfinished one.
        m_inputLogOffset += static_cast<long long>(line.size()) + 1;
        std::vector<std::string> words;
        std::istringstream fields(line);
        for (std::string word; std::getline(fields, word, '\0');)
            words.push_back(word);
        // "input [SOURCE] tap X Y"
        const size_t at = words.size() == 4 ? 1 : 0;
        // The logged words start after "input", so "tap 540 1200" has three and a source in front
        // makes four. Coordinates that are not numbers skip the line, which still counts as read.
        if (words.size() == at + 3 && words[at] == "tap") {
            try {
                taps.emplace_back(std::stoi(words[at + 1]), std::stoi(words[at + 2]));
            } catch (const std::exception &) {
            }
        }
    }
    return taps;
}

std::string PhoneState::mirrorFolder() const
{
    // mkdir simply fails when the folder is already there, and the path is returned either way.
    const std::string folder = simFile("mirror");
    mkdir(folder.c_str(), 0755);
    return folder;
}
