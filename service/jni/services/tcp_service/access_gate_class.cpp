/*
 * Compares a command's token with the one given at construction and makes command text fit for the
 * log. With a token set, peers from any address pass and each command must carry it; with an empty
 * one, the peer's address alone decides. forLog redacts with the gate's own token before it
 * escapes, because escaping first could change the bytes that redact searches for.
 */
#include "access_gate_class.h"

#include "utils/json_fields.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char tokenVariable[] = "QUOR_TOKEN";

// Takes as long for a near miss as for a far one.
bool sameSecret(const std::string &given, const std::string &expected)
{
    if (given.size() != expected.size())
        return false;
    // Each byte's XOR is ORed in with no early exit, so one differing bit anywhere leaves this
    // nonzero.
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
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
    // Copied first, because value points into the environment itself, which is zeroed next.
    std::string taken(value);
    // Also blank the process's initial environment block, which stays
    // readable in /proc after unsetenv.
    std::memset(value, 0, taken.size());
    unsetenv(tokenVariable);
    return taken;
}

bool AccessGate::admitsPeer(const sockaddr_in &peer) const
{
    // 0x7f000001 shifted right by 24 gives 127, so the whole 127 block counts as loopback.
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

namespace {

// Decodes the escapes of a JSON string's body; characters beyond ASCII, which
// neither the key nor the token holds, become one placeholder each.
std::string decodedString(const std::string &body)
{
    std::string decoded;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            decoded += body[i];
            continue;
        }
        const char escaped = body[++i];
        if (escaped == 'u' && i + 4 < body.size()) {
            const unsigned long code = std::strtoul(body.substr(i + 1, 4).c_str(), nullptr, 16);
            decoded += code < 0x80 ? static_cast<char>(code) : '?';
            i += 4;
        } else {
            const char *from = "bfnrt";
            const char *to = "\b\f\n\r\t";
            const char *at = std::strchr(from, escaped);
            // strchr also matches the terminating zero, hence the test of *at; quotes, slashes and
            // backslashes stand for themselves.
            decoded += at && *at ? to[at - from] : escaped;
        }
    }
    return decoded;
}

} // namespace

std::string AccessGate::redact(const std::string &commandText, const std::string &secret)
{
    std::string text;
    bool afterTokenKey = false; // the last string was the key "TOKEN"
    bool tokenValueNext = false; // ... and a colon followed it
    for (size_t i = 0; i < commandText.size(); ++i) {
        const char c = commandText[i];
        // White space keeps the state, so "TOKEN" : "abc" is still caught; a comma resets it, so a
        // string value that happens to read TOKEN does not hide the string after it.
        if (c != '"') {
            text += c;
            if (c == ':' && afterTokenKey)
                tokenValueNext = true;
            else if (!std::isspace(static_cast<unsigned char>(c)))
                afterTokenKey = tokenValueNext = false;
            continue;
        }
        const size_t end = jsonStringEnd(commandText, i);
        const std::string decoded = decodedString(commandText.substr(i + 1, end - i - 1));
        const bool hidden = tokenValueNext || (!secret.empty() && decoded.find(secret) != std::string::npos);
        text += hidden ? "\"***" : commandText.substr(i, end - i);
        if (end < commandText.size())
            text += '"';
        // A hidden value that itself reads TOKEN is not taken for a key.
        afterTokenKey = !tokenValueNext && decoded == "TOKEN";
        tokenValueNext = false;
        i = end;
    }
    // Outside any string too, the secret never reaches the log.
    for (size_t at = secret.empty() ? std::string::npos : text.find(secret); at != std::string::npos;
         at = text.find(secret, at))
        text.replace(at, secret.size(), "***");
    return text;
}

std::string AccessGate::forLog(const std::string &commandText) const
{
    std::string text;
    for (const char c : redact(commandText, token)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // A newline comes out as \x0a, so a command cannot begin a log line of its own.
        if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}
