#pragma once

#include "access_gate_class.h"
#include "command_splitter_class.h"
#include "perform/perform_class.h"
#include "utils/failure_run.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

enum ServiceStatus {
    SERVICE_STATUS_EXIT = 0,
    SERVICE_STATUS_STOP = 1,
    SERVICE_STATUS_READY = 2,
    SERVICE_STATUS_RECEIVED = 3,
};

enum OrderCode {
    ORDER_CLOSE = 0,
    ORDER_SAMPLE = 1,
    ORDER_PAUSE = 2,
    ORDER_STOP = 3,
    ORDER_RESTORE = 4,
    ORDER_OPERATE = 5,
};

constexpr size_t tapCommandSize = 100;

// Formats "input tap X Y"; false (nothing formatted) for a position that is
// not finite or lies beyond any screen.
bool makeTapCommand(double x, double y, char (&command)[tapCommandSize]);

// The service's TCP server: one client at a time. A command thread receives
// OrderMessages and applies them; the calling thread sends each queued sample
// as a SampleMessage.
class TcpService {
public:
    static constexpr uint16_t servicePort = 4396;
    // How long a trusted client may stay silent before a newcomer with the
    // right token may take its place: as long as keepalive takes to give up
    // on a vanished peer.
    static constexpr std::chrono::seconds silentClientLimit{30};

    // Tests shorten the silence limit; the service keeps the default.
    explicit TcpService(const std::string &token, const sockaddr_in &listenAddress = anyAddress(servicePort),
                        std::chrono::milliseconds silenceLimit = silentClientLimit);

    TcpService(const TcpService &) = delete;
    TcpService &operator=(const TcpService &) = delete;

    static sockaddr_in anyAddress(uint16_t port);

    // Listens, starts the command thread and sends samples until ORDER_CLOSE.
    void createConnect();
    // The two halves of createConnect.
    bool openListener();
    void serve();
    uint16_t listenPort() const;

    void recvData();
    void sendData();

    // Both under sampleQueueMutex.
    // The command is logged through the gate, which hides its token.
    static bool readDataFromJson(const std::string &text, PerformData &record,
                                 const AccessGate &gate = AccessGate(std::string()));
    static void writeDataToJson(std::string &out, const PerformData &record);

    Perform &perform() { return *sampler; }
    ServiceStatus status() const { return static_cast<ServiceStatus>(serviceStatus.load()); }

private:
    void acceptClient();
    bool awaitClientData();
    void setSilentClientAside();
    bool resumeSilentClient();
    void replaceSilentClient();
    void receiveCommand();
    void refuse(const char *cause, const char *line);
    void endRefusals();
    // The client has sent nothing for the silence limit.
    bool clientSilent() const;
    bool quiet() const;
    void handleCommand();
    void carryOut(int order);
    void runTap();
    void closeClient();
    bool clientTakesSamples() const;
    void sendOldestSample(std::unique_lock<std::mutex> &lock);
    void dropQueued();
    static bool sendAll(int socket, const std::string &text);

    sockaddr_in listenAddress;
    sockaddr_in peerAddress{};
    int listenSocket = -1;
    int clientSocket = -1;
    std::atomic<int> serviceStatus{SERVICE_STATUS_STOP};
    std::unique_ptr<Perform> sampler;
    std::thread commandThread;
    AccessGate gate;
    CommandSplitter splitter;
    // Held by the sending loop while a message goes out; the socket is
    // closed only under it. Taken before sampleQueueMutex, never after.
    std::mutex sendMutex;
    // Per connection, guarded by sampleQueueMutex: samples go out only after
    // the first accepted command and stop after a failed send.
    bool clientTrusted = false;
    bool sendFailed = false;
    // The command thread's own: when the connection was accepted and when it
    // last sent anything, repeated accept failures, and the run of refusals
    // under way.
    std::chrono::steady_clock::time_point acceptedAt;
    std::chrono::steady_clock::time_point heardAt;
    std::chrono::milliseconds silenceLimit;
    FailureRun acceptFailures;
    std::map<std::string, int> refusals;
    // The command thread's own: a trusted client that has been silent for
    // the silence limit, set aside while a newcomer tries its first command.
    // It carries on when the newcomer is turned away and is closed when the
    // newcomer's command is accepted.
    struct SilentClient {
        int socket = -1;
        sockaddr_in peerAddress{};
        CommandSplitter splitter;
        std::chrono::steady_clock::time_point heardAt;
    } silentClient;
    // Guarded by sampleQueueMutex: counts the times the queue was dropped.
    unsigned queueDrops = 0;
};
