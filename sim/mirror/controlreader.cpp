/*
 * Turns the byte stream of a socket into messages and acts on them. run collects bytes in a
 * buffer, messageSize tells where the first message ends, and handle decodes it, changes the scene
 * or the clipboard file where the type asks for it, and logs one JSON line. handle relies on
 * messageSize for its bounds, so the two and kFixedSizes must agree on each layout. The clipboard
 * lives in its file alone: a set writes it and a get reads it back.
 */
#include "controlreader.h"

#include "peersocket.h"
#include "scene.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/socket.h>

namespace {

// The value is a message's first byte and the index into kNames and kFixedSizes, so the three keep
// one order. ROTATE_DEVICE must stay last, as messageSize refuses what lies above it.
enum MsgKind {
    KEYCODE = 0,
    TEXT,
    TOUCH,
    SCROLL,
    BACK_OR_SCREEN_ON,
    EXPAND_NOTIFICATION_PANEL,
    EXPAND_SETTINGS_PANEL,
    COLLAPSE_PANELS,
    GET_CLIPBOARD,
    SET_CLIPBOARD,
    SET_SCREEN_POWER_MODE,
    ROTATE_DEVICE,
};

const char *const kNames[] = {"keycode", "text", "touch", "scroll", "back_or_screen_on",
                              "expand_notification_panel", "expand_settings_panel",
                              "collapse_panels", "get_clipboard", "set_clipboard",
                              "set_screen_power_mode", "rotate_device"};

// Sizes without the text that a length field announces.
const size_t kFixedSizes[] = {14, 5, 28, 21, 2, 1, 1, 1, 2, 14, 2, 1};

constexpr int kPowerModeOff = 0;
constexpr int kKeycodeBack = 4;

// Big-endian, at most 8 bytes: 01 02 gives 258.
uint64_t be(const uint8_t *bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

int32_t be32s(const uint8_t *bytes)
{
    return int32_t(uint32_t(be(bytes, 4)));
}

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and be
            // escaped; with it, UTF-8 passes unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// The JSON fields of a 12-byte position.
std::string position(const uint8_t *bytes)
{
    std::ostringstream out;
    out << ",\"x\":" << be32s(bytes) << ",\"y\":" << be32s(bytes + 4) << ",\"width\":" << be(bytes + 8, 2)
        << ",\"height\":" << be(bytes + 10, 2);
    return out.str();
}

} // namespace

ControlReader::ControlReader(int fd, Scene &scene, int frameWidth, int frameHeight, std::string folder)
    : m_fd(fd)
    , m_scene(scene)
    , m_frameWidth(frameWidth)
    , m_frameHeight(frameHeight)
    , m_folder(std::move(folder))
{
}

long long ControlReader::messageSize(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    if (bytes[0] > ROTATE_DEVICE)
        return -1;
    const size_t fixed = kFixedSizes[bytes[0]];
    // Text and clipboard texts end the message; their length is the last
    // field before them.
    if (bytes[0] != TEXT && bytes[0] != SET_CLIPBOARD)
        return size >= fixed ? (long long)fixed : 0;
    if (size < fixed)
        return 0;
    // The length is the last four fixed bytes: a text of 3 bytes makes 5 + 3 = 8. The sum is done
    // in 64 bits, so no announced length overflows it.
    return (long long)(fixed + be(bytes + fixed - 4, 4));
}

ControlReader::End ControlReader::run()
{
    std::vector<uint8_t> buffer;
    uint8_t chunk[65536];
    for (;;) {
        long long size;
        // One read may bring several messages or part of one; the rest stays in the buffer for the
        // next read.
        while ((size = messageSize(buffer.data(), buffer.size())) > 0 && size_t(size) <= kMaxMessageSize
               && size_t(size) <= buffer.size()) {
            handle(buffer.data(), size_t(size));
            buffer.erase(buffer.begin(), buffer.begin() + size);
        }
        // An unknown type has no known end, so the next message could not be found. A size over
        // the limit is refused as soon as its length field is in, without waiting for the text.
        if (size < 0 || size_t(size) > kMaxMessageSize) {
            std::ostringstream line;
            line << "{\"type\":\"refused\",\"kind\":" << int(buffer[0]) << ",\"bytes\":" << size << "}";
            log(line.str());
            std::fprintf(stderr, "ERROR: control message of type %d refused (%lld bytes)\n", buffer[0], size);
            return End::Refused;
        }
        const ssize_t count = recv(m_fd, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR)
            continue;
        // A read error counts as closed too, and the bytes of an unfinished message are dropped.
        if (count <= 0)
            return End::Closed;
        buffer.insert(buffer.end(), chunk, chunk + count);
    }
}

// Expects one whole message as measured by messageSize. p starts behind the type byte, so its
// offsets are one less than the message's.
void ControlReader::handle(const uint8_t *message, size_t size)
{
    const int type = message[0];
    const uint8_t *p = message + 1;
    std::ostringstream json;
    json << "{\"type\":\"" << kNames[type] << "\"";
    switch (type) {
    case KEYCODE:
        json << ",\"action\":" << int(p[0]) << ",\"keycode\":" << be32s(p + 1) << ",\"repeat\":" << be(p + 5, 4)
             << ",\"metastate\":" << be32s(p + 9);
        if (p[0] == 0)
            m_scene.key(be32s(p + 1));
        break;
    case TEXT: {
        const std::string text(reinterpret_cast<const char *>(p + 4), size - 5);
        json << ",\"text\":" << quoted(text);
        append("typed.log", text);
        break;
    }
    case TOUCH: {
        // The position starts at byte 9 of p, behind the action and the 8-byte id, so its width
        // and height lie at 17 and 19.
        json << ",\"action\":" << int(p[0]) << ",\"pointerId\":" << be(p + 1, 8) << position(p + 9)
             << ",\"pressure\":" << be(p + 21, 2) << ",\"buttons\":" << be(p + 23, 4);
        // A device ignores touches meant for a screen of another size.
        if (int(be(p + 17, 2)) == m_frameWidth && int(be(p + 19, 2)) == m_frameHeight)
            m_scene.touch(be(p + 1, 8), p[0], be32s(p + 9), be32s(p + 13));
        break;
    }
    case SCROLL:
        json << position(p) << ",\"hscroll\":" << be32s(p + 12) << ",\"vscroll\":" << be32s(p + 16);
        break;
    case BACK_OR_SCREEN_ON:
        json << ",\"action\":" << int(p[0]);
        if (p[0] == 0) {
            if (m_scene.isPowerOn())
                m_scene.key(kKeycodeBack);
            else
                m_scene.setPowerOn(true);
        }
        break;
    case GET_CLIPBOARD:
        json << ",\"copyKey\":" << int(p[0]);
        sendClipboard();
        break;
    case SET_CLIPBOARD: {
        const std::string text(reinterpret_cast<const char *>(p + 13), size - 14);
        json << ",\"sequence\":" << be(p, 8) << ",\"paste\":" << (p[8] ? "true" : "false")
             << ",\"text\":" << quoted(text);
        // The temporary stream closes at the end of the statement, so a later request for the
        // clipboard reads the new text.
        std::ofstream(m_folder + "/clipboard", std::ios::binary | std::ios::trunc) << text;
        if (p[8])
            append("typed.log", text);
        break;
    }
    case SET_SCREEN_POWER_MODE:
        json << ",\"mode\":" << int(p[0]);
        m_scene.setPowerOn(p[0] != kPowerModeOff);
        break;
    default: // the panels and the rotation carry nothing
        break;
    }
    json << "}";
    log(json.str());
}

void ControlReader::log(const std::string &json) const
{
    append("control.log", json + "\n");
}

void ControlReader::append(const std::string &name, const std::string &text) const
{
    std::ofstream(m_folder + "/" + name, std::ios::binary | std::ios::app) << text;
}

// A missing file reads as an empty clipboard.
std::string ControlReader::clipboard() const
{
    std::ifstream in(m_folder + "/clipboard", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ControlReader::sendClipboard() const
{
    const std::string text = clipboard();
    const uint32_t length = uint32_t(text.size());
    // The first byte stays 0, the next four take the length, highest byte first: 258 gives 00 00
    // 01 02.
    std::string message(5, '\0');
    for (int i = 0; i < 4; ++i)
        message[size_t(1 + i)] = char(length >> (24 - 8 * i));
    message += text;
    writeAll(m_fd, message.data(), message.size());
}
