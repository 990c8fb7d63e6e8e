/*
 * Checks the launch arguments and turns them into a PeerOptions. parsePeerOptions compares the
 * version first, then looks each key up in a map of small parsers, built by number, flag and text,
 * that write straight into the caller's options. It stops at the first bad argument, so after a
 * failure the options may be partly filled.
 */
#include "peeroptions.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

// A const at namespace scope is local to its file by default; the extern declaration in the header
// is what lets other files link to it.
const char *const kPeerVersion = "1.21";

namespace {

// Empty text is refused first because strtoll would read it as 0. errno is cleared because strtoll
// sets it on overflow but does not reset it, and the check of *end turns down trailing characters,
// as in "12x". out changes only on success.
bool parseLong(const std::string &text, long long min, long long max, long long &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    out = value;
    return true;
}

// The parser keeps a reference, so field must outlive it, and the bounds given must fit T because
// the cast does not check.
template <typename T>
std::function<bool(const std::string &)> number(T &field, long long min, long long max)
{
    return [&field, min, max](const std::string &text) {
        long long value = 0;
        if (!parseLong(text, min, max, value))
            return false;
        field = T(value);
        return true;
    };
}

std::function<bool(const std::string &)> flag(bool &field)
{
    return [&field](const std::string &text) {
        if (text != "true" && text != "false")
            return false;
        field = text == "true";
        return true;
    };
}

std::function<bool(const std::string &)> text(std::string &field)
{
    return [&field](const std::string &value) {
        field = value;
        return !value.empty();
    };
}

// Takes exactly four numbers: in "1080:1920:0:0" the last part runs to the end of the text, so a
// fifth number leaves a colon in it and parseLong fails. An offset may be 0, a width or height may
// not.
bool parseCrop(const std::string &text, Crop &crop)
{
    long long parts[4];
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t colon = i < 3 ? text.find(':', from) : text.size();
        if (colon == std::string::npos || !parseLong(text.substr(from, colon - from), 0, 65535, parts[i]))
            return false;
        from = colon + 1;
    }
    if (parts[0] == 0 || parts[1] == 0)
        return false;
    crop = {int(parts[0]), int(parts[1]), int(parts[2]), int(parts[3])};
    return true;
}

} // namespace

bool parsePeerOptions(const std::vector<std::string> &args, PeerOptions &options, std::string &error)
{
    if (args.empty() || args[0] != kPeerVersion) {
        error = "The server version (" + (args.empty() ? std::string() : args[0])
                + ") does not match the client (" + kPeerVersion + ")";
        return false;
    }
    long long displayId = 0;
    const std::map<std::string, std::function<bool(const std::string &)>> keys = {
        {"log_level",
         [&](const std::string &v) {
             options.logLevel = v;
             return v == "verbose" || v == "debug" || v == "info" || v == "warn" || v == "error";
         }},
        {"max_size", number(options.maxSize, 0, 65535)},
        {"bit_rate", number(options.bitRate, 1, 0xFFFFFFFFLL)},
        {"max_fps", number(options.maxFps, 0, 0xFFFFFFFFLL)},
        {"lock_video_orientation", number(options.lockVideoOrientation, -1, 3)},
        {"tunnel_forward", flag(options.tunnelForward)},
        {"crop",
         [&](const std::string &v) { return options.hasCrop = parseCrop(v, options.crop); }},
        {"control", flag(options.control)},
        // The phone has one display.
        {"display_id", number(displayId, 0, 0)},
        {"show_touches", flag(options.showTouches)},
        {"stay_awake", flag(options.stayAwake)},
        {"codec_options", text(options.codecOptions)},
        {"encoder_name", text(options.encoderName)},
    };
    for (size_t i = 1; i < args.size(); ++i) {
        // Only the first equals sign splits, so "codec_options=a=1" gives the value "a=1".
        const size_t equals = args[i].find('=');
        const std::string key = args[i].substr(0, equals);
        const auto parser = keys.find(key);
        if (equals == std::string::npos || parser == keys.end()) {
            error = "Unknown server option: " + args[i];
            return false;
        }
        if (!parser->second(args[i].substr(equals + 1))) {
            error = "Invalid value for " + key + ": " + args[i].substr(equals + 1);
            return false;
        }
    }
    return true;
}
