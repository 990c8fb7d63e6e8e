#include "access_gate_class.h"

#include "utils/json_fields.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

const char tokenVariable[] = "QUOR_TOKEN";
const char tokenKey[] = "\"TOKEN\"";

// Takes as long for a near miss as for a far one.
bool sameSecret(const std::string &given, const std::string &expected)
{
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

size_t skipSpace(const std::string &text, size_t pos)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    return pos;
}

} // namespace

AccessGate::AccessGate(std::string token) : token(std::move(token))
{
}

std::string AccessGate::takeTokenFromEnvironment()
{
    char *value = std::getenv(tokenVariable);
    if (!value)
        return std::string();
    std::string taken(value);
    // Also blank the process's initial environment block, which stays
    // readable in /proc after unsetenv.
    std::memset(value, 0, taken.size());
    unsetenv(tokenVariable);
    return taken;
}

bool AccessGate::admitsPeer(const sockaddr_in &peer) const
{
    const bool loopback = (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
    return requiresToken() || loopback;
}

bool AccessGate::admitsCommand(const std::string &commandText) const
{
    if (!requiresToken())
        return true;
    Json::Value root;
    if (!parseOrderMessage(commandText, root))
        return false;
    const Json::Value &given = root["TOKEN"];
    return given.isString() && sameSecret(given.asString(), token);
}

std::string AccessGate::redact(const std::string &commandText)
{
    std::string text = commandText;
    size_t key = text.find(tokenKey);
    while (key != std::string::npos) {
        size_t pos = skipSpace(text, key + std::strlen(tokenKey));
        if (pos < text.size() && text[pos] == ':') {
            pos = skipSpace(text, pos + 1);
            if (pos < text.size() && text[pos] == '"') {
                const size_t end = jsonStringEnd(text, pos);
                text.replace(pos + 1, end - pos - 1, "***");
                pos += 4;
            }
        }
        key = text.find(tokenKey, pos);
    }
    return text;
}
