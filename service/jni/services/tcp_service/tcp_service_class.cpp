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
#include <vector>

namespace {

constexpr size_t receiveSize = 1024;
constexpr size_t maxQueuedSamples = 300;
constexpr double maxTapCoordinate = 100000.0;
constexpr auto sendPause = std::chrono::milliseconds(100);
constexpr auto acceptBackoff = std::chrono::milliseconds(100);
constexpr int sendTimeoutSeconds = 5;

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
bool applyKeys(const Json::Value &root, PerformData &record)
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
    // Non-blocking: a connection reset between poll and accept must not hold up the command thread.
    listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    while (status() != SERVICE_STATUS_EXIT)
        awaitEvents();
    probation.clear();
    newcomerCount = 0;
}

// One wait for whatever comes first: the client's bytes, a newcomer's, a new
// connection, or the moment a deadline passes or the client turns silent.
void TcpService::awaitEvents()
{
    logWaiting();
    const bool accepting = acceptsNewcomers(Clock::now());
    // poll skips the entries of absent sockets (-1).
    std::vector<pollfd> events = {{clientSocket, POLLIN, 0}, {accepting ? listenSocket : -1, POLLIN, 0}};
    for (size_t i = 0; i < probation.size(); ++i)
        events.push_back({probation[i].socket, POLLIN, 0});
    const int ready = poll(events.data(), events.size(), waitMs(Clock::now(), accepting));
    if (ready < 0) {
        if (errno != EINTR)
            std::this_thread::sleep_for(acceptBackoff);
        return;
    }
    std::vector<int> speaking;
    for (size_t i = 2; i < events.size(); ++i) {
        if (events[i].revents != 0)
            speaking.push_back(events[i].fd);
    }
    if (events[0].revents != 0)
        receiveFromClient();
    // Each newcomer is looked up again: one that spoke may have been turned away meanwhile.
    for (const int socket : speaking) {
        for (size_t i = 0; i < probation.size() && status() != SERVICE_STATUS_EXIT; ++i) {
            if (probation[i].socket == socket) {
                receiveFromNewcomer(i);
                break;
            }
        }
    }
    if (status() != SERVICE_STATUS_EXIT && (events[1].revents & POLLIN))
        acceptNewcomer();
    dropExpiredNewcomers(Clock::now());
    newcomerCount = probation.size();
}

void TcpService::setStatus(ServiceStatus status)
{
    serviceStatus = status;
    waitLogged = false;
}

void TcpService::logWaiting()
{
    if (waitLogged)
        return;
    SLOG_INFO(clientSocket < 0 ? "SERVICE_STATUS_STOP" : "SERVICE_STATUS_READY");
    waitLogged = true;
}

bool TcpService::acceptsNewcomers(Clock::time_point now) const
{
    const bool clientReplaceable = clientSocket < 0 || (gate.requiresToken() && clientSilent());
    return clientReplaceable && probation.takesAnother(now);
}

int TcpService::waitMs(Clock::time_point now, bool accepting) const
{
    Clock::time_point moment = probation.nextChange(now);
    if (!accepting && clientSocket >= 0 && gate.requiresToken() && !clientSilent())
        moment = std::min(moment, heardAt + silenceLimit);
    return moment == Clock::time_point::max() ? -1 : millisecondsUntil(moment);
}

// A full set of newcomers makes room by closing its oldest.
void TcpService::acceptNewcomer()
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int socket = accept4(listenSocket, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    if (socket < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
            return;
        if (acceptFailures.failed())
            SLOG_ERROR("connect failed!");
        // Out of descriptors or memory, the connection stays pending: wait
        // instead of spinning on it.
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
            std::this_thread::sleep_for(acceptBackoff);
        return;
    }
    if (const int failures = acceptFailures.recovered(); failures > 1)
        SLOG_INFO("connect failed %d times before this connection", failures);
    if (!gate.admitsPeer(peer)) {
        close(socket);
        refusals.note("not loopback", "refused peer %s: not loopback", peer, Clock::now());
        return;
    }
    setSendOptions(socket);
    if (probation.size() == ProbationSet::maxNewcomers)
        refuse(0, "replaced", "connection from %s replaced by a newer one before its first command");
    probation.add(socket, peer, Clock::now());
}

void TcpService::receiveFromClient()
{
    char buffer[receiveSize];
    const ssize_t received = recv(clientSocket, buffer, receiveSize, 0);
    SLOG_INFO("ret: %d", static_cast<int>(received));
    waitLogged = false;
    if (received > 0) {
        heardAt = Clock::now();
        turnAwayNewcomers();
        // The command text ends at the first zero byte.
        if (!splitter.append(buffer, strnlen(buffer, static_cast<size_t>(received))))
            SLOG_ERROR("command longer than %zu bytes dropped", CommandSplitter::capacity);
        handleClientCommands();
        return;
    }
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) {
        SLOG_ERROR("recv failed!");
        return;
    }
    SLOG_INFO("errno: %d", received == 0 ? 0 : errno);
    closeClient();
    setStatus(SERVICE_STATUS_STOP);
}

// Nothing is logged per receive: a peer without the token would fill the
// log a few bytes at a time. Only its refusal is reported.
void TcpService::receiveFromNewcomer(size_t i)
{
    char buffer[receiveSize];
    const ssize_t received = recv(probation[i].socket, buffer, receiveSize, 0);
    if (received < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (received <= 0) {
        refuse(i, "closed", "connection from %s closed before its first command");
        return;
    }
    if (!probation[i].splitter.append(buffer, strnlen(buffer, static_cast<size_t>(received)))) {
        refuse(i, "too long", "closed connection from %s: too many bytes before its first command");
        return;
    }
    std::string text;
    while (probation[i].splitter.next(text) && judgeFirstCommand(i, text)) {
    }
}

// A newcomer's first command admits it or closes it; one with the token whose
// values the record does not take leaves it on probation. Without a token, a
// newcomer never replaces a client: only keepalive or a failed send ends one.
// True while the newcomer stays on probation.
bool TcpService::judgeFirstCommand(size_t i, const std::string &text)
{
    Json::Value parsed;
    if (!parseOrderMessage(text, parsed)) {
        refuse(i, "parse", "refused command from %s: json parse failed");
        return false;
    }
    if (!gate.admitsCommand(text)) {
        refuse(i, "token", "refused command from %s: wrong or missing token");
        return false;
    }
    if (clientSocket >= 0 && !gate.requiresToken()) {
        refuse(i, "client connected", "connection from %s turned away: a client is connected");
        return false;
    }
    int order = 0;
    if (!applyCommand(text, order))
        return true;
    admit(i);
    refusals.endRun(Clock::now());
    SLOG_INFO("order: %d", order);
    setStatus(SERVICE_STATUS_RECEIVED);
    carryOut(order);
    if (status() == SERVICE_STATUS_RECEIVED) {
        setStatus(SERVICE_STATUS_READY);
        handleClientCommands();
    }
    return false;
}

// The newcomer becomes the client, with what it sent after its first command.
void TcpService::admit(size_t i)
{
    ProbationSet::Newcomer newcomer = probation.take(i);
    if (clientSocket >= 0) {
        const auto silentSeconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - heardAt);
        SLOG_INFO("connection from %s silent for %lld s replaced by a new client", inet_ntoa(peerAddress.sin_addr),
                  static_cast<long long>(silentSeconds.count()));
        closeClient();
    }
    newcomer.splitter.setLimit(CommandSplitter::capacity);
    splitter = std::move(newcomer.splitter);
    peerAddress = newcomer.peerAddress;
    heardAt = Clock::now();
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        clientSocket = newcomer.socket;
        sendFailed = false;
    }
    setStatus(SERVICE_STATUS_READY);
}

void TcpService::handleClientCommands()
{
    std::string text;
    while (clientSocket >= 0 && status() != SERVICE_STATUS_EXIT && splitter.next(text)) {
        setStatus(SERVICE_STATUS_RECEIVED);
        if (const size_t dropped = splitter.takeDropped())
            SLOG_ERROR("incomplete command of %zu bytes dropped", dropped);
        handleClientCommand(text);
        if (status() == SERVICE_STATUS_RECEIVED)
            setStatus(SERVICE_STATUS_READY);
    }
}

void TcpService::handleClientCommand(const std::string &text)
{
    Json::Value parsed;
    if (!parseOrderMessage(text, parsed)) {
        SLOG_ERROR("json parse failed");
        return;
    }
    if (!gate.admitsCommand(text)) {
        refusals.note("token", "refused command from %s: wrong or missing token", peerAddress, Clock::now());
        closeClient();
        setStatus(SERVICE_STATUS_STOP);
        return;
    }
    int order = 0;
    if (!applyCommand(text, order))
        return;
    refusals.endRun(Clock::now());
    SLOG_INFO("order: %d", order);
    carryOut(order);
}

bool TcpService::applyCommand(const std::string &text, int &order)
{
    std::lock_guard<std::mutex> lock(sampleQueueMutex);
    if (!readDataFromJson(text, sampler->current(), gate))
        return false;
    order = sampler->current().order;
    return true;
}

// The client spoke again: the newcomers that might have replaced it go.
void TcpService::turnAwayNewcomers()
{
    while (!probation.empty())
        refuse(0, "silent client back", "connection from %s turned away: the client it would replace spoke again");
}

void TcpService::dropExpiredNewcomers(Clock::time_point now)
{
    while (probation.oldestExpired(now))
        refuse(0, "deadline", "closed connection from %s: no accepted command within 5 s");
}

void TcpService::refuse(size_t newcomer, const char *cause, const char *line)
{
    const ProbationSet::Newcomer refused = probation.take(newcomer);
    refusals.note(cause, line, refused.peerAddress, Clock::now());
    close(refused.socket);
}

bool TcpService::clientSilent() const
{
    return Clock::now() >= heardAt + silenceLimit;
}

void TcpService::carryOut(int order)
{
    switch (order) {
    case ORDER_CLOSE: {
        SLOG_INFO("ORDER_CLOSE");
        sampler->shutdown();
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        setStatus(SERVICE_STATUS_EXIT);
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
        setStatus(SERVICE_STATUS_STOP);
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
    splitter.clear();
    if (clientSocket < 0)
        return;
    shutdown(clientSocket, SHUT_RDWR);
    std::lock_guard<std::mutex> sending(sendMutex);
    std::lock_guard<std::mutex> lock(sampleQueueMutex);
    close(clientSocket);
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
    if (!applyKeys(root, updated)) {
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
    return clientSocket >= 0 && !sendFailed;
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
            SLOG_ERROR("%zu samples not fetched by any client dropped: sampling stopped", sampler->queue().size());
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
