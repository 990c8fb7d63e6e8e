/*
 * Plays the device end of a screen mirroring session, with misbehaviour picked by scenario. run
 * opens the encoder, connects the sockets, sends the opening packets in streamStart and then loops
 * in streamChanges until the client closes. Video is written only from the thread that calls run,
 * while readControl and chatter have threads of their own that are joined before run returns. The
 * threads meet in m_scene, which locks itself, and in the atomic flags m_controlClosed and
 * m_ended. The scene's generation number decides when a new frame is due.
 */
#include "peer.h"

#include "controlreader.h"
#include "peersocket.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const char *const kSocketName = "scrcpy";
// A time field of all ones marks a configuration packet; sendPacket also uses it to keep such
// packets out of the picture count.
constexpr uint64_t kConfigPts = ~0ULL;
constexpr size_t kNameBytes = 64;
constexpr size_t kHeaderBytes = 12;
// The longest sleep of the streaming loop, since the tap log, the clock and a closed connection
// are noticed only by looking.
constexpr auto kLookInterval = std::chrono::milliseconds(100);
constexpr auto kControlDelay = std::chrono::milliseconds(1500);
constexpr auto kSplitPause = std::chrono::milliseconds(40);
constexpr uint32_t kHugeSize = 0x7FFFF000;

// Presentation times are microseconds of the monotonic clock, as a phone's
// encoder stamps them.
uint64_t monotonicUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
}

long long secondsOfDay()
{
    const time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    return local.tm_hour * 3600LL + local.tm_min * 60 + local.tm_sec;
}

// Appends the low bytes of value, highest first: 1080 is 0x0438, so bytes = 2 adds 0x04 and then
// 0x38.
void putBigEndian(std::vector<uint8_t> &out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> header(uint64_t pts, uint32_t size)
{
    std::vector<uint8_t> bytes;
    putBigEndian(bytes, pts, 8);
    putBigEndian(bytes, size, 4);
    return bytes;
}

} // namespace

// An unknown name leaves scenario as the caller set it.
bool parseScenario(const std::string &name, Scenario &scenario)
{
    static const std::map<std::string, Scenario> names = {
        {"normal", Scenario::Normal},
        {"short-info", Scenario::ShortInfo},
        {"split-info", Scenario::SplitInfo},
        {"zero-size", Scenario::ZeroSize},
        {"no-control", Scenario::NoControl},
        {"late-control", Scenario::LateControl},
        {"never-connect", Scenario::NeverConnect},
        {"cut-header", Scenario::CutHeader},
        {"cut-payload", Scenario::CutPayload},
        {"huge-size", Scenario::HugeSize},
        {"zero-packet", Scenario::ZeroPacket},
        {"frame-first", Scenario::FrameFirst},
        {"double-config", Scenario::DoubleConfig},
        {"exit-at-once", Scenario::ExitAtOnce},
        {"chatty", Scenario::Chatty},
        {"chatty-distinct", Scenario::ChattyDistinct},
    };
    const auto found = names.find(name);
    if (found == names.end())
        return false;
    scenario = found->second;
    return true;
}

Peer::Peer(PhoneState &phone, const PeerOptions &options, const VideoGeometry &geometry, Scenario scenario)
    : m_phone(phone)
    , m_options(options)
    , m_geometry(geometry)
    , m_scenario(scenario)
    , m_scene(geometry.frameWidth(), geometry.frameHeight(), phone.model())
    , m_sentFile(phone.mirrorFolder() + "/sent.json")
{
}

Peer::~Peer()
{
    for (const int fd : {m_videoFd, m_controlFd}) {
        if (fd >= 0)
            close(fd);
    }
}

int Peer::run()
{
    if (m_scenario == Scenario::ExitAtOnce) {
        std::fputs("ERROR: the component ended at once\n", stderr);
        return 1;
    }
    // pause returns after a handled signal, so the loop goes back to sleep.
    if (m_scenario == Scenario::NeverConnect) {
        for (;;)
            pause();
    }
    std::string error;
    if (!m_encoder.open(m_geometry.frameWidth(), m_geometry.frameHeight(), m_options.bitRate,
                        m_options.maxFps, error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    m_config = m_encoder.config();
    m_scene.setClock(secondsOfDay());
    // The first look at an existing log only notes its end, so taps from before this run are not
    // drawn.
    m_phone.newTaps();
    if (!connectSockets()) {
        std::fputs("ERROR: could not connect to the client\n", stderr);
        return 1;
    }
    std::thread control;
    if (m_controlFd >= 0)
        control = std::thread(&Peer::readControl, this);
    std::thread chatty;
    if (m_scenario == Scenario::Chatty || m_scenario == Scenario::ChattyDistinct)
        chatty = std::thread(&Peer::chatter, this);
    // In these two scenarios streamStart sends nothing; holding the connection open shows the
    // client silence instead of a close. Other early ends go straight on to the cleanup.
    if (streamStart())
        streamChanges();
    else if (m_scenario == Scenario::ShortInfo || m_scenario == Scenario::ZeroSize)
        waitForClose(m_videoFd);
    m_ended = true;
    if (control.joinable()) {
        // Shutting the socket down ends a read blocked on it; otherwise the join could last as
        // long as the client stays connected. The descriptor is closed only in the destructor, so
        // its number cannot be reused while the thread holds it.
        shutdown(m_controlFd, SHUT_RDWR);
        control.join();
    }
    if (chatty.joinable())
        chatty.join();
    return 0;
}

// Reverse: the component connects video and then control, and sends the
// information block as soon as video is up. Forward: it listens, accepts
// video (and writes the one byte the client waits for) and then control,
// and sends the block once both are there.
bool Peer::connectSockets()
{
    const bool wantControl = m_options.control && m_scenario != Scenario::NoControl;
    int listener = -1;
    if (m_options.tunnelForward) {
        listener = listenAbstract(kSocketName);
        if (listener < 0)
            return false;
        m_videoFd = acceptConnection(listener);
        const uint8_t dummy = 0;
        if (m_videoFd < 0 || !writeVideo(&dummy, 1)) {
            close(listener);
            return false;
        }
    } else {
        m_videoFd = connectAbstract(kSocketName);
        if (m_videoFd < 0 || !sendDeviceInfo())
            return false;
    }
    if (wantControl) {
        // In reverse the information block has already gone out, so only control is late; in
        // forward the block waits for this delay too.
        if (m_scenario == Scenario::LateControl)
            std::this_thread::sleep_for(kControlDelay);
        m_controlFd = listener >= 0 ? acceptConnection(listener) : connectAbstract(kSocketName);
    }
    if (listener >= 0)
        close(listener);
    if (wantControl && m_controlFd < 0)
        return false;
    return !m_options.tunnelForward || sendDeviceInfo();
}

// The full block is 68 bytes: 64 for the name, padded with zeros, then width and height in 2 bytes
// each.
bool Peer::sendDeviceInfo()
{
    std::vector<uint8_t> block(kNameBytes, 0);
    // At most 63 bytes, so that the block always holds a NUL after the name.
    const std::string name = m_phone.model().substr(0, kNameBytes - 1);
    std::copy(name.begin(), name.end(), block.begin());
    putBigEndian(block, m_scenario == Scenario::ZeroSize ? 0 : uint64_t(m_geometry.frameWidth()), 2);
    putBigEndian(block, uint64_t(m_geometry.frameHeight()), 2);
    switch (m_scenario) {
    case Scenario::ShortInfo:
        return writeVideo(block.data(), 40);
    case Scenario::SplitInfo:
        // Offset and length of each part. The last cut falls inside the name field, so the final
        // 18 bytes are 14 of the name and the 4 of the frame size.
        for (const auto &part : {std::make_pair(0, 20), std::make_pair(20, 30), std::make_pair(50, 18)}) {
            if (part.first)
                std::this_thread::sleep_for(kSplitPause);
            if (!writeVideo(block.data() + part.first, size_t(part.second)))
                return false;
        }
        return true;
    default:
        return writeVideo(block.data(), block.size());
    }
}

// cutAt counts from the start of the header. The size field states the full payload even when less
// is sent, so a client keeps waiting for the rest. Configuration and cut packets add bytes but no
// picture to the counts.
bool Peer::sendPacket(uint64_t pts, const std::vector<uint8_t> &payload, size_t cutAt)
{
    std::vector<uint8_t> bytes = header(pts, uint32_t(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    const size_t size = std::min(cutAt, bytes.size());
    const bool wholePicture = pts != kConfigPts && size == bytes.size();
    return writeVideo(bytes.data(), size, wholePicture ? 1 : 0);
}

// A failed write adds nothing to the counters, even if part of it went out. They need no lock, as
// only run's thread gets here.
bool Peer::writeVideo(const uint8_t *data, size_t size, int pictures)
{
    if (!writeAll(m_videoFd, data, size))
        return false;
    m_videoBytesSent += size;
    m_framesSent += uint64_t(pictures);
    reportSent();
    return true;
}

// Replaced whole, so that a reader never sees half of it.
void Peer::reportSent() const
{
    // The inner block closes the stream before the rename, so the content is written out before
    // the final name points to it.
    const std::string temporary = m_sentFile + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "{\"frames\": " << m_framesSent << ", \"bytes\": " << m_videoBytesSent << "}\n";
    }
    std::rename(temporary.c_str(), m_sentFile.c_str());
}

bool Peer::encodeFrame(bool keyFrame, std::vector<uint8_t> &frame, uint64_t &pts)
{
    AVFrame *picture = m_encoder.picture();
    if (!picture)
        return false;
    // Taken before drawing: a change made while drawing gets a frame of its
    // own.
    m_drawnGeneration = m_scene.generation();
    // A change that lands between reading the generation and render's own lock is drawn now and
    // once more in the next frame, so it is not lost.
    m_scene.render(Picture{{picture->data[0], picture->data[1], picture->data[2]},
                           {picture->linesize[0], picture->linesize[1], picture->linesize[2]}},
                   ++m_frames);
    pts = monotonicUs();
    return m_encoder.encode(int64_t(pts), keyFrame, frame) && !frame.empty();
}

bool Peer::streamStart()
{
    if (m_scenario == Scenario::ShortInfo || m_scenario == Scenario::ZeroSize)
        return false;
    std::vector<uint8_t> frame;
    uint64_t pts = 0;
    switch (m_scenario) {
    case Scenario::FrameFirst:
        if (!encodeFrame(true, frame, pts) || !sendPacket(pts, frame))
            return false;
        break;
    case Scenario::DoubleConfig:
        if (!sendPacket(kConfigPts, m_config))
            return false;
        break;
    default:
        break;
    }
    // For FrameFirst this follows the early picture, and for DoubleConfig it is the second copy.
    if (!sendPacket(kConfigPts, m_config))
        return false;
    switch (m_scenario) {
    case Scenario::ZeroPacket:
        if (!sendPacket(monotonicUs(), {}))
            return false;
        break;
    case Scenario::HugeSize: {
        // Only 4096 zero bytes follow the promised size. sendPacket cannot be used here because it
        // writes the payload's true size.
        std::vector<uint8_t> bytes = header(monotonicUs(), kHugeSize);
        bytes.resize(bytes.size() + 4096);
        writeVideo(bytes.data(), bytes.size());
        return false;
    }
    case Scenario::CutPayload:
        // A frame of 5000 bytes is cut at 12 + 2500 = 2512 of its 5012 bytes, so the header
        // arrives whole.
        if (encodeFrame(true, frame, pts))
            sendPacket(pts, frame, kHeaderBytes + frame.size() / 2);
        return false;
    default:
        break;
    }
    if (!encodeFrame(true, frame, pts) || !sendPacket(pts, frame))
        return false;
    if (m_scenario == Scenario::CutHeader) {
        const std::vector<uint8_t> next = header(monotonicUs(), 100);
        writeVideo(next.data(), 5);
        return false;
    }
    return true;
}

// Like a phone's encoder, a frame goes out only when the picture changed,
// and no faster than max_fps.
void Peer::streamChanges()
{
    // A max_fps of 30 gives 33333 microseconds; 0 means no limit and must not reach the division.
    const auto minInterval = m_options.maxFps ? std::chrono::microseconds(1000000 / m_options.maxFps)
                                              : std::chrono::microseconds(0);
    auto lastSent = Clock::now();
    std::vector<uint8_t> frame;
    while (!m_controlClosed && !isClosedByPeer(m_videoFd)) {
        pollPhone();
        const auto now = Clock::now();
        const uint64_t generation = m_scene.generation();
        // A change made since the last frame was drawn, the first one
        // included, is still to be sent.
        const uint64_t shown = m_drawnGeneration;
        if (generation != shown && now >= lastSent + minInterval) {
            uint64_t pts = 0;
            if (!encodeFrame(false, frame, pts) || !sendPacket(pts, frame))
                return;
            // now was taken before encoding, so the time spent encoding counts towards the
            // interval.
            lastSent = now;
            continue;
        }
        // A change that came too early is due once minInterval has passed. With max_fps 2 and a
        // change 100 ms after the last frame, the remaining 400 ms are slept in steps of at most
        // 100 ms, so that polling goes on.
        const auto wakeAt = generation != shown ? lastSent + minInterval : now + kLookInterval;
        m_scene.waitForChange(generation, std::min(wakeAt, now + kLookInterval));
    }
}

void Peer::readControl()
{
    ControlReader reader(m_controlFd, m_scene, m_geometry.frameWidth(), m_geometry.frameHeight(),
                         m_phone.mirrorFolder());
    // Closed also ends the video loop, which tests the flag on each pass; another end of the
    // reader leaves the video running.
    if (reader.run() == ControlReader::End::Closed) {
        m_controlClosed = true;
        m_scene.wake();
    }
}

// As fast as the adb shell's reader takes it, in writes of about 64 KiB.
void Peer::chatter()
{
    const std::string same = "INFO: the component has something to say\n";
    uint64_t number = 0;
    std::string lines;
    do {
        lines.clear();
        // The block ends on a whole line and so may pass the limit: the repeated line of 41 bytes
        // goes in 1599 times, 65559 bytes.
        while (lines.size() < 65536) {
            if (m_scenario == Scenario::ChattyDistinct)
                lines += "INFO: the component has something to say, line " + std::to_string(++number) + "\n";
            else
                lines += same;
        }
    } while (!m_ended && write(STDOUT_FILENO, lines.data(), lines.size()) > 0);
}

// Taps are logged in screen points and drawn in frame points. setClock ignores an unchanged
// second, so frequent polling does not cause extra frames.
void Peer::pollPhone()
{
    for (const auto &tap : m_phone.newTaps()) {
        int x = 0;
        int y = 0;
        m_geometry.screenToFrame(tap.first, tap.second, x, y);
        m_scene.tap(x, y);
    }
    if (m_phone.isLive())
        m_scene.setClock(secondsOfDay());
}
