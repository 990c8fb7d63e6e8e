#pragma once

#include "access_gate_class.h"
#include "command_splitter_class.h"
#include "probation_set_class.h"
#include "refusal_log_class.h"
#include "perform/perform_class.h"
#include "utils/failure_run.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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
// as a SampleMessage. A newer connection is heard only while there is no
// client, or, where commands carry a token, while the client is silent; the
// client keeps its samples until a newcomer presents the token.
class TcpService {
public:
    static constexpr uint16_t servicePort = 4396;
    // How long the client may stay silent before newcomers are heard, one
    // with the right token taking its place: as long as keepalive takes to
    // give up on a vanished peer.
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
    // Newer connections waiting for their first accepted command.
    size_t connectionsOnProbation() const { return newcomerCount; }

private:
    using Clock = std::chrono::steady_clock;

    void awaitEvents();
    void setStatus(ServiceStatus status);
    void logWaiting();
    bool acceptsNewcomers(Clock::time_point now) const;
    int waitMs(Clock::time_point now, bool accepting) const;
    void acceptNewcomer();
    void receiveFromClient();
    void receiveFromNewcomer(size_t i);
    bool judgeFirstCommand(size_t i, const std::string &text);
    void admit(size_t i);
    void handleClientCommands();
    void handleClientCommand(const std::string &text);
    bool applyCommand(const std::string &text, int &order);
    void turnAwayNewcomers();
    void dropExpiredNewcomers(Clock::time_point now);
    void refuse(size_t newcomer, const char *cause, const char *line);
    // The client has sent nothing for the silence limit.
    bool clientSilent() const;
    void carryOut(int order);
    void runTap();
    void closeClient();
    bool clientTakesSamples() const;
    void sendOldestSample(std::unique_lock<std::mutex> &lock);
    void dropQueued();
    static bool sendAll(int socket, const std::string &text);

    sockaddr_in listenAddress;
    int listenSocket = -1;
    std::atomic<int> serviceStatus{SERVICE_STATUS_STOP};
    std::unique_ptr<Perform> sampler;
    std::thread commandThread;
    AccessGate gate;
    // Held by the sending loop while a message goes out; the socket is
    // closed only under it. Taken before sampleQueueMutex, never after.
    std::mutex sendMutex;
    // The client: the connection whose first command was accepted. Its
    // commands are carried out and the samples go to it. The socket and the
    // failed send are guarded by sampleQueueMutex (written by the command
    // thread, read by the sending loop); samples stop after a failed send.
    int clientSocket = -1;
    bool sendFailed = false;
    // The command thread's own: the client's address, its unfinished text
    // and when it last sent anything.
    sockaddr_in peerAddress{};
    CommandSplitter splitter;
    Clock::time_point heardAt;
    std::chrono::milliseconds silenceLimit;
    // The command thread's own: newer connections before their first
    // accepted command, repeated accept failures, the connections turned
    // away, and whether the current wait was logged.
    ProbationSet probation;
    std::atomic<size_t> newcomerCount{0};
    FailureRun acceptFailures;
    RefusalLog refusals;
    bool waitLogged = false;
    // Guarded by sampleQueueMutex: counts the times the queue was dropped.
    unsigned queueDrops = 0;
};
