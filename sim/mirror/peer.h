#ifndef PEER_H
#define PEER_H

#include "h264encoder.h"
#include "peeroptions.h"
#include "phonestate.h"
#include "scene.h"
#include "videogeometry.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Ways the component can misbehave, chosen per phone for the tests.
enum class Scenario {
    Normal,
    ShortInfo,      // 40 bytes of the information block, then nothing
    SplitInfo,      // the block in three writes
    ZeroSize,       // a frame width of 0
    NoControl,      // no control connection
    LateControl,    // the control connection 1.5 s late
    NeverConnect,   // neither listens nor connects
    CutHeader,      // ends inside a packet header
    CutPayload,     // ends inside a payload
    HugeSize,       // a size field of 0x7FFFF000, then the end
    ZeroPacket,     // a packet of 0 bytes after the configuration
    FrameFirst,     // a frame before the configuration packet
    DoubleConfig,   // the configuration packet twice
    ExitAtOnce,     // ends as soon as it starts
    Chatty,         // prints the same line over and over while it runs
    ChattyDistinct, // prints numbered lines, each unlike the one before, while it runs
};

bool parseScenario(const std::string &name, Scenario &scenario);

// The mirroring component of one simulated phone: the connections of the
// chosen tunnel, the information block, the video stream of the phone's
// scene and the control connection.
class Peer
{
public:
    Peer(PhoneState &phone, const PeerOptions &options, const VideoGeometry &geometry, Scenario scenario);
    ~Peer();

    // Runs until the client goes away; the process's exit status.
    int run();

private:
    bool connectSockets();
    bool sendDeviceInfo();
    bool sendPacket(uint64_t pts, const std::vector<uint8_t> &payload, size_t cutAt = SIZE_MAX);
    // Every write on the video connection goes through here, so that what
    // went out (bytes, and the whole pictures among them) is counted.
    bool writeVideo(const uint8_t *data, size_t size, int pictures = 0);
    void reportSent() const;
    bool encodeFrame(bool keyFrame, std::vector<uint8_t> &frame, uint64_t &pts);
    // The stream's first packets, as the scenario has them; false when the
    // stream ends there.
    bool streamStart();
    void streamChanges();
    void readControl();
    void pollPhone();
    void chatter();

    PhoneState &m_phone;
    const PeerOptions m_options;
    const VideoGeometry m_geometry;
    const Scenario m_scenario;
    Scene m_scene;
    H264Encoder m_encoder;
    std::vector<uint8_t> m_config;
    int m_videoFd = -1;
    int m_controlFd = -1;
    uint64_t m_frames = 0;
    // The scene's generation the last frame was drawn from.
    uint64_t m_drawnGeneration = 0;
    // Pictures and bytes written on the video connection, for the tests.
    uint64_t m_framesSent = 0;
    uint64_t m_videoBytesSent = 0;
    const std::string m_sentFile;
    std::atomic<bool> m_controlClosed{false};
    std::atomic<bool> m_ended{false};
};

#endif // PEER_H
