#include "tcp_service_class.h"

#include "utils/json_fields.h"
#include "utils/libs.h"
#include "utils/session_log_class.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr size_t receiveSize = 1024;
constexpr size_t maxQueuedSamples = 300;
constexpr double maxTapCoordinate = 100000.0;
constexpr auto sendPause = std::chrono::milliseconds(100);
constexpr auto acceptBackoff = std::chrono::milliseconds(100);
constexpr int sendTimeoutSeconds = 5;
constexpr auto firstCommandDeadline = std::chrono::seconds(5);

// A peer that vanished (a dropped Wi-Fi link) is noticed within about 30 s:
// first probe after 10 s of silence, then one every 5 s, four unanswered.
constexpr int keepaliveIdleSeconds = 10;
constexpr int keepaliveIntervalSeconds = 5;
constexpr int keepaliveProbes = 4;
static_assert(std::chrono::seconds(keepaliveIdleSeconds + keepaliveIntervalSeconds * keepaliveProbes)
                  == TcpService::silentClientLimit,
              "a silent client is replaceable once keepalive would have given up on it");

bool applyOperate(const Json::Value &group, OperateInfo &operate)
{
    return toInteger(group["type"], operate.type) && toNumber(group["x"], operate.x)
        && toNumber(group["y"], operate.y);
}

// The keys in the order they take effect; false on a value of a type the
// protocol does not allow (the caller then drops the partly applied record).
bool applyCommand(const Json::Value &root, PerformData &record)
{
    const Json::Value &order = root["ORDER"];
    if (!order.isNull() && !toInteger(order, record.order))
        return false;
    // A group is an object, or null for "leave as it is".
    const auto apply = [&root](const char *name, auto reader) {
        const Json::Value &group = root[name];
        return group.isNull() || (group.isObject() && reader(group));
    };
    return apply("FPS", [&](const Json::Value &g) { return record.fps.readConfig(g); })
        && apply("BAT", [&](const Json::Value &g) { return record.bat.readConfig(g); })
        && apply("CPU", [&](const Json::Value &g) { return record.cpu.readConfig(g); })
        && apply("GPU", [&](const Json::Value &g) { return record.gpu.readConfig(g); })
        && apply("THERM", [&](const Json::Value &g) { return record.therm.readConfig(g); })
        && apply("MEMORY", [&](const Json::Value &g) { return record.memory.readConfig(g); })
        && apply("OPERATE", [&](const Json::Value &g) { return applyOperate(g, record.operate); })
        && apply("DDR", [&](const Json::Value &g) { return record.ddr.readConfig(g); });
}

void setSendOptions(int socket)
{
    const timeval timeout{sendTimeoutSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &keepaliveIdleSeconds, sizeof keepaliveIdleSeconds);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &keepaliveIntervalSeconds, sizeof keepaliveIntervalSeconds);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &keepaliveProbes, sizeof keepaliveProbes);
}

// The tap's command line, the numbers as makeTapCommand writes them.
ToolArgs tapArguments(double x, double y)
{
    char number[tapCommandSize];
    ToolArgs args = {"input", "tap"};
    for (const double value : {x, y}) {
        std::snprintf(number, sizeof number, "%f", value);
        args.push_back(number);
    }
    return args;
}

} // namespace

bool makeTapCommand(double x, double y, char (&command)[tapCommandSize])
{
    const auto plausible = [](double v) { return std::isfinite(v) && std::fabs(v) <= maxTapCoordinate; };
    if (!plausible(x) || !plausible(y))
        return false;
    std::snprintf(command, sizeof command, "input tap %f %f", x, y);
    return true;
}

TcpService::TcpService(const std::string &token, const sockaddr_in &listenAddress,
                       std::chrono::milliseconds silenceLimit)
    : listenAddress(listenAddress), sampler(std::make_unique<Perform>()), gate(token), silenceLimit(silenceLimit)
{
}

sockaddr_in TcpService::anyAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return address;
}

void TcpService::createConnect()
{
    if (openListener())
        serve();
    sampler->shutdown();
}

bool TcpService::openListener()
{
    listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    std::signal(SIGPIPE, SIG_IGN);
    if (bind(listenSocket, reinterpret_cast<const sockaddr *>(&listenAddress), sizeof listenAddress) != 0) {
        SLOG_ERROR("bind failed!");
        close(listenSocket);
        listenSocket = -1;
        return false;
    }
    if (listen(listenSocket, 128) != 0) {
        SLOG_ERROR("lisen failed!");
        close(listenSocket);
        listenSocket = -1;
        return false;
    }
    return true;
}

void TcpService::serve()
{
    serviceStatus = SERVICE_STATUS_STOP;
    commandThread = std::thread(&TcpService::recvData, this);
    sendData();
    // The command thread sets the exit status as its last step.
    commandThread.join();
    close(listenSocket);
    listenSocket = -1;
}

uint16_t TcpService::listenPort() const
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(listenSocket, reinterpret_cast<sockaddr *>(&bound), &length);
    return ntohs(bound.sin_port);
}

void TcpService::recvData()
{
    serviceCpuSet.bindCallingThread();
    while (true) {
        switch (serviceStatus.load()) {
        case SERVICE_STATUS_STOP:
            acceptClient();
            break;
        case SERVICE_STATUS_READY:
            receiveCommand();
            break;
        case SERVICE_STATUS_RECEIVED:
            handleCommand();
            break;
        default:
            return;
        }
    }
}

void TcpService::acceptClient()
{
    if (!quiet())
        SLOG_INFO("SERVICE_STATUS_STOP");
    socklen_t length = sizeof peerAddress;
    const int socket = accept4(listenSocket, reinterpret_cast<sockaddr *>(&peerAddress), &length, SOCK_CLOEXEC);
    if (socket < 0) {
        if (acceptFailures.failed())
            SLOG_ERROR("connect failed!");
        if (!resumeSilentClient())
            std::this_thread::sleep_for(acceptBackoff);
        return;
    }
    if (const int failures = acceptFailures.recovered(); failures > 1)
        SLOG_INFO("connect failed %d times before this connection", failures);
    if (!gate.admitsPeer(peerAddress)) {
        close(socket);
        refuse("not loopback", "refused peer %s: not loopback");
        return;
    }
    setSendOptions(socket);
    splitter.clear();
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        clientSocket = socket;
        clientTrusted = false;
        sendFailed = false;
    }
    acceptedAt = heardAt = std::chrono::steady_clock::now();
    serviceStatus = SERVICE_STATUS_READY;
}

// Until its first accepted command a connection has a deadline, and a newer
// connection takes its place: neither an idle peer nor one that trickles its
// bytes can keep the real client out. A trusted client keeps newer
// connections waiting until it has been silent for the silence limit; then
// the next one may try to replace it. False when the connection was closed
// or set aside instead; the status then says what comes next.
bool TcpService::awaitClientData()
{
    while (true) {
        const bool probation = !clientTrusted;
        const bool silent = !probation && clientSilent();
        const short listening = probation || silent ? POLLIN : 0;
        // poll skips the set-aside client's entry while there is none (-1).
        pollfd events[3] = {{clientSocket, POLLIN, 0}, {listenSocket, listening, 0}, {silentClient.socket, POLLIN, 0}};
        const int waitMs = probation ? millisecondsUntil(acceptedAt + firstCommandDeadline)
                           : silent  ? -1
                                     : millisecondsUntil(heardAt + silenceLimit);
        const int ready = poll(events, 3, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || events[0].revents != 0)
            return true;
        if (events[2].revents != 0) {
            refuse("silent client back", "connection from %s turned away: the client it would replace spoke again");
            return false;
        }
        if ((events[1].revents & POLLIN) && silent) {
            setSilentClientAside();
            return false;
        }
        if (events[1].revents & POLLIN) {
            refuse("replaced", "connection from %s replaced by a newer one before its first command");
            return false;
        }
        if (probation && std::chrono::steady_clock::now() >= acceptedAt + firstCommandDeadline) {
            refuse("deadline", "closed connection from %s: no accepted command within 5 s");
            return false;
        }
    }
}

// A trusted client that has sent nothing for the silence limit may have
// vanished where keepalive cannot tell (samples waiting unacknowledged, or a
// relay such as adb answering in its place). The waiting connection gets the
// probation of any new one; its first accepted command replaces the silent
// client, anything else lets the silent client carry on.
void TcpService::setSilentClientAside()
{
    silentClient.peerAddress = peerAddress;
    silentClient.heardAt = heardAt;
    std::swap(silentClient.splitter, splitter);
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        silentClient.socket = clientSocket;
        clientSocket = -1;
        clientTrusted = false;
    }
    serviceStatus = SERVICE_STATUS_STOP;
}

// The newcomer was turned away: the silent client carries on as before.
bool TcpService::resumeSilentClient()
{
    if (silentClient.socket < 0)
        return false;
    peerAddress = silentClient.peerAddress;
    heardAt = silentClient.heardAt;
    std::swap(splitter, silentClient.splitter);
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        clientSocket = silentClient.socket;
        clientTrusted = true;
    }
    silentClient.socket = -1;
    serviceStatus = SERVICE_STATUS_READY;
    // Samples queued meanwhile go out without waiting for the next one.
    sampleQueueCondition.notify_all();
    return true;
}

void TcpService::replaceSilentClient()
{
    if (silentClient.socket < 0)
        return;
    const auto silentSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - silentClient.heardAt);
    SLOG_INFO("connection from %s silent for %lld s replaced by a new client", inet_ntoa(silentClient.peerAddress.sin_addr),
              static_cast<long long>(silentSeconds.count()));
    // A send begun before it was set aside may still be under way.
    shutdown(silentClient.socket, SHUT_RDWR);
    {
        std::lock_guard<std::mutex> sending(sendMutex);
        close(silentClient.socket);
    }
    silentClient.socket = -1;
    silentClient.splitter.clear();
}

void TcpService::receiveCommand()
{
    if (!quiet())
        SLOG_INFO("SERVICE_STATUS_READY");
    if (!awaitClientData())
        return;
    char buffer[receiveSize + 1] = {};
    const ssize_t received = recv(clientSocket, buffer, receiveSize, 0);
    if (!quiet())
        SLOG_INFO("ret: %d", static_cast<int>(received));
    if (received > 0) {
        heardAt = std::chrono::steady_clock::now();
        // The command text ends at the first zero byte.
        if (!splitter.append(buffer, strnlen(buffer, static_cast<size_t>(received))))
            SLOG_ERROR("command longer than %zu bytes dropped", CommandSplitter::capacity);
        serviceStatus = SERVICE_STATUS_RECEIVED;
        return;
    }
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) {
        SLOG_ERROR("recv failed!");
        return;
    }
    if (!quiet())
        SLOG_INFO("errno: %d", received == 0 ? 0 : errno);
    if (!clientTrusted) {
        refuse("closed", "connection from %s closed before its first command");
        return;
    }
    closeClient();
    serviceStatus = SERVICE_STATUS_STOP;
}

void TcpService::handleCommand()
{
    std::string text;
    if (!splitter.next(text)) {
        serviceStatus = SERVICE_STATUS_READY;
        return;
    }
    if (const size_t dropped = splitter.takeDropped())
        SLOG_ERROR("incomplete command of %zu bytes dropped", dropped);
    Json::Value parsed;
    if (!parseOrderMessage(text, parsed)) {
        if (clientTrusted)
            SLOG_ERROR("json parse failed");
        else
            refuse("parse", "refused command from %s: json parse failed");
        return;
    }
    if (!gate.admitsCommand(text)) {
        refuse("token", "refused command from %s: wrong or missing token");
        return;
    }
    int order = 0;
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        if (!readDataFromJson(text, sampler->current(), gate))
            return;
        clientTrusted = true;
        order = sampler->current().order;
    }
    replaceSilentClient();
    endRefusals();
    SLOG_INFO("order: %d", order);
    carryOut(order);
}

// A connection turned away: each cause is logged at its first connection of
// a run of refusals, and the lines of further refused connections are left
// out until an accepted command ends the run with the counts, so that a flood
// of connections cannot fill the log.
void TcpService::refuse(const char *cause, const char *line)
{
    if (refusals[cause]++ == 0)
        SLOG_ERROR(line, inet_ntoa(peerAddress.sin_addr));
    closeClient();
    if (!resumeSilentClient())
        serviceStatus = SERVICE_STATUS_STOP;
}

void TcpService::endRefusals()
{
    for (const auto &[cause, count] : refusals) {
        if (count > 1)
            SLOG_ERROR("%d more connections turned away the same way (%s)", count - 1, cause.c_str());
    }
    refusals.clear();
}

bool TcpService::clientSilent() const
{
    return std::chrono::steady_clock::now() >= heardAt + silenceLimit;
}

// During a run of refusals, also while a silent client is back between newcomers.
bool TcpService::quiet() const
{
    return !refusals.empty() && (!clientTrusted || clientSilent());
}

void TcpService::carryOut(int order)
{
    switch (order) {
    case ORDER_CLOSE: {
        SLOG_INFO("ORDER_CLOSE");
        sampler->shutdown();
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        serviceStatus = SERVICE_STATUS_EXIT;
        sampleQueueCondition.notify_all();
        return;
    }
    case ORDER_SAMPLE:
        SLOG_INFO("ORDER_SAMPLE");
        {
            std::lock_guard<std::mutex> lock(sampleQueueMutex);
            dropQueued();
        }
        sampler->startCollect();
        break;
    case ORDER_PAUSE:
        SLOG_INFO("ORDER_PAUSE");
        sampler->stopCollect();
        break;
    case ORDER_STOP:
        SLOG_INFO("ORDER_STOP");
        closeClient();
        sampler->stopCollect();
        serviceStatus = SERVICE_STATUS_STOP;
        return;
    case ORDER_RESTORE:
        SLOG_INFO("ORDER_RESTORE");
        break;
    case ORDER_OPERATE:
        SLOG_INFO("ORDER_OPERATE");
        runTap();
        break;
    default:
        SLOG_ERROR("order data error!");
        break;
    }
}

void TcpService::runTap()
{
    double x = 0.0;
    double y = 0.0;
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        x = sampler->current().operate.x;
        y = sampler->current().operate.y;
    }
    char command[tapCommandSize];
    if (!makeTapCommand(x, y, command)) {
        SLOG_ERROR("tap position out of range, not tapped");
        return;
    }
    FILE *stream = startTool(tapArguments(x, y));
    SLOG_INFO("ORDER_OPERATE:%s", command);
    if (stream)
        finishTool(stream);
}

// A send under way ends at the shutdown; the socket is closed only once the
// sending loop has let go of it, so that its number is never reused under it.
void TcpService::closeClient()
{
    int socket = -1;
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        socket = clientSocket;
        clientTrusted = false;
    }
    if (socket < 0)
        return;
    shutdown(socket, SHUT_RDWR);
    std::lock_guard<std::mutex> sending(sendMutex);
    std::lock_guard<std::mutex> lock(sampleQueueMutex);
    close(socket);
    clientSocket = -1;
}

bool TcpService::readDataFromJson(const std::string &text, PerformData &record, const AccessGate &gate)
{
    Json::Value root;
    if (!parseOrderMessage(text, root)) {
        SLOG_ERROR("json parse failed");
        return false;
    }
    if (!FpsInfo::layerNameFits(root["FPS"])) {
        SLOG_ERROR("layer name longer than %zu bytes: command refused", FpsInfo::maxLayerNameBytes);
        return false;
    }
    PerformData updated = record;
    if (!applyCommand(root, updated)) {
        SLOG_ERROR("json parse failed");
        return false;
    }
    record = std::move(updated);
    SLOG_INFO("%s", gate.forLog(text).c_str());
    return true;
}

void TcpService::writeDataToJson(std::string &out, const PerformData &record)
{
    out.clear();
    Json::Value root(Json::objectValue);
    root["TIME"] = record.time;
    root["BAT"] = record.bat.toJson();
    root["CPU"] = record.cpu.toJson();
    root["DDR"] = record.ddr.toJson();
    root["FPS"] = record.fps.toJson();
    root["GPU"] = record.gpu.toJson();
    root["MEMORY"] = record.memory.toJson();
    root["THERM"] = record.therm.toJson();
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    out = Json::writeString(builder, root);
    out += "\n ";
}

bool TcpService::clientTakesSamples() const
{
    return status() != SERVICE_STATUS_STOP && clientSocket >= 0 && clientTrusted && !sendFailed;
}

void TcpService::sendData()
{
    serviceCpuSet.bindCallingThread();
    std::unique_lock<std::mutex> lock(sampleQueueMutex);
    while (status() != SERVICE_STATUS_EXIT) {
        if (clientTakesSamples() && !sampler->queue().empty()) {
            sendOldestSample(lock);
            continue;
        }
        if (!clientTakesSamples() && sampler->queue().size() > maxQueuedSamples) {
            // Nobody has fetched the samples for five minutes: stop sampling.
            dropQueued();
            sampler->stopCollect();
        }
        sampleQueueCondition.wait(lock);
    }
    while (clientTakesSamples() && !sampler->queue().empty())
        sendOldestSample(lock);
}

// Called with sampleQueueMutex held; releases it while the message goes out
// and during the pause after it, so that neither a collection nor a command
// waits for the sending. A failed send shuts the socket down, so that the
// command thread's receive ends and it closes the connection.
void TcpService::sendOldestSample(std::unique_lock<std::mutex> &lock)
{
    std::string message;
    writeDataToJson(message, sampler->queue().front());
    const unsigned drops = queueDrops;
    lock.unlock();
    bool sent = false;
    {
        std::lock_guard<std::mutex> sending(sendMutex);
        lock.lock();
        const int socket = clientTakesSamples() ? clientSocket : -1;
        lock.unlock();
        sent = socket >= 0 && sendAll(socket, message);
    }
    lock.lock();
    if (!sent) {
        if (!clientTakesSamples())
            return; // the connection went while the message was under way
        SLOG_ERROR("send failed!");
        SLOG_ERROR("Send Data:%s", message.c_str());
        shutdown(clientSocket, SHUT_RDWR);
        sendFailed = true;
        return;
    }
    // Unless ORDER_SAMPLE dropped the queue meanwhile, the front is the sample sent.
    if (drops == queueDrops)
        sampler->queue().pop_front();
    lock.unlock();
    std::this_thread::sleep_for(sendPause);
    lock.lock();
}

void TcpService::dropQueued()
{
    sampler->queue().clear();
    ++queueDrops;
}

bool TcpService::sendAll(int socket, const std::string &text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}
