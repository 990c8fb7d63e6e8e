/*
 * Runs a real TcpService over loopback sockets and checks which commands it applies, which peers
 * it turns away and what it logs. Each fixture test calls startService first, which opens the
 * listener and lets serve() run on its own thread; Client objects then write JSON commands and
 * read samples from the test's side. The threads share the sample queue and the current record, so
 * tests touch these with sampleQueueMutex held. A command takes effect some time after the write,
 * hence the polling through eventually() or the wait for a close.
 */
#include "services/tcp_service/refusal_log_class.h"
#include "services/tcp_service/tcp_service_class.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string token = "0123456789abcdef0123456789abcdef";

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address = TcpService::anyAddress(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One client connection, closed when it goes out of scope.
class Client {
public:
    explicit Client(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port);
        connected = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        // Bounds each recv at 20 s, so a service that neither answers nor closes makes a test fail
        // instead of hang. It is well above the 5 s command deadline that one test waits out.
        const timeval timeout{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Client() { close(fd); }

    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test process. A failed assertion leaves only this function, and the
    // calling test goes on.
    void send(const std::string &text) { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

    // Everything received until the service closes the connection.
    std::string readUntilClosed()
    {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            text.append(buffer, size_t(n));
        // recv gives 0 on an orderly close and -1 on a timeout or a reset, so closedByPeer is
        // false when the service merely kept silent or the connection broke.
        closedByPeer = n == 0;
        return text;
    }

    // Reads until count separators, each a newline followed by a space, have come in. A timeout or
    // a close ends it early with fewer, and text received past the last separator is returned as
    // well.
    std::string readMessages(size_t count)
    {
        std::string text;
        char buffer[4096];
        size_t separators = 0;
        while (separators < count) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
            // Counted afresh over the whole text after each recv, because a separator may be split
            // between two reads: a newline ending one buffer and a space starting the next are
            // found only in the joined text.
            separators = 0;
            for (size_t pos = text.find("\n "); pos != std::string::npos; pos = text.find("\n ", pos + 2))
                ++separators;
        }
        return text;
    }

    // Drops the connection abruptly, as a vanished peer would: with linger on and a time of 0,
    // close sends a reset instead of the normal FIN.
    void resetConnection()
    {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(fd);
        // A fresh descriptor keeps the destructor's close valid; closing the old number again
        // could hit a descriptor another thread has since been given.
        fd = socket(AF_INET, SOCK_STREAM, 0);
    }

    int fd = -1;
    bool connected = false;
    bool closedByPeer = false;
};

// Appends the token to the given members: the body "ORDER": 3 becomes { "ORDER": 3, "TOKEN": "..."
// }. The body must not be empty, or the leading comma would make the JSON invalid.
std::string command(const std::string &body, const std::string &withToken = token)
{
    return "{ " + body + ", \"TOKEN\": \"" + withToken + "\" }";
}

// A service on an ephemeral loopback port, serving on a thread of its own
// and closed by ORDER_CLOSE at the end of each test.
class TcpServiceTest : public ::testing::Test {
protected:
    // The order matters: listenPort() is read once openListener() has turned port 0 into a real
    // one, and serve() starts last, so clients can connect as soon as this returns.
    void startService(const std::string &serviceToken,
                      std::chrono::milliseconds silenceLimit = TcpService::silentClientLimit)
    {
        serviceTokenText = serviceToken;
        service = std::make_unique<TcpService>(serviceToken, loopback(0), silenceLimit);
        ASSERT_TRUE(service->openListener());
        port = service->listenPort();
        server = std::thread([this] { service->serve(); });
    }

    void TearDown() override
    {
        // Not joinable when the test has already joined the thread, as CloseEndsServing does, or
        // when the listener failed to open; nobody is left to take ORDER 0.
        if (!server.joinable())
            return;
        Client closer(port);
        closer.send(serviceTokenText.empty() ? R"({"ORDER":0})" : command(R"("ORDER": 0)", serviceTokenText));
        server.join();
        EXPECT_EQ(service->status(), SERVICE_STATUS_EXIT);
        service->perform().shutdown();
    }

    // Takes a plain function pointer, so the lambdas passed in cannot capture, and callers must
    // write out T because a lambda's conversion to a pointer takes no part in deduction.
    template <typename T> T underLock(T (*read)(PerformData &))
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        return read(service->perform().current());
    }

    void queueSample(const std::string &time)
    {
        {
            std::lock_guard<std::mutex> lock(sampleQueueMutex);
            PerformData sample;
            sample.time = time;
            service->perform().queue().push_back(sample);
        }
        sampleQueueCondition.notify_all();
    }

    size_t queued()
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        return service->perform().queue().size();
    }

    size_t logged(const std::string &line) const
    {
        const std::string text = log.text();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    }

    // The time doubles as a marker that is looked for in what the client reads next. Use a text
    // this client has not been sent before, since a leftover message holding it would match too.
    bool sampleArrives(Client &client, const std::string &time)
    {
        queueSample(time);
        return client.readMessages(1).find(time) != std::string::npos;
    }

    // The client's first command, ORDER_RESTORE, carried out.
    bool admit(Client &client)
    {
        client.send(command(R"("ORDER": 4)"));
        return eventually([&] { return log.contains("[LOG_INFO]ORDER_RESTORE\n"); });
    }

    // Waits (generously) until the condition holds.
    template <typename Condition> bool eventually(Condition condition)
    {
        // Up to 2000 waits of 10 ms, about 20 s, after which the condition is evaluated once more.
        // It runs at least twice even when true at once, so it must have no side effects.
        for (int i = 0; i < 2000 && !condition(); ++i)
            std::this_thread::sleep_for(10ms);
        return condition();
    }

    CapturedLog log;
    std::unique_ptr<TcpService> service;
    std::string serviceTokenText;
    uint16_t port = 0;
    std::thread server;
};

TEST_F(TcpServiceTest, TwoCommandsInOneWriteAreBothApplied)
{
    startService(token);
    Client client(port);
    ASSERT_TRUE(client.connected);
    // Two JSON objects with nothing between them, so the service has to find the boundary itself
    // rather than treat one read as one command.
    client.send(command(R"("ORDER": 4, "CPU": { "load": true })") + command(R"("ORDER": 3, "MEMORY": { "mem": true })"));
    // ORDER 3 makes the service close the connection, so reading to the end also shows that both
    // commands have been handled before the record is checked.
    client.readUntilClosed();
    EXPECT_TRUE(client.closedByPeer) << "ORDER_STOP closes the connection";
    EXPECT_TRUE(underLock<bool>([](PerformData &r) { return r.cpu.load && r.memory.mem && r.order == 3; }));
    EXPECT_TRUE(log.contains("[LOG_INFO]ORDER_RESTORE\n"));
    EXPECT_TRUE(log.contains("[LOG_INFO]ORDER_STOP\n"));
}

TEST_F(TcpServiceTest, CommandSplitAcrossWritesIsAppliedOnceComplete)
{
    startService(token);
    Client client(port);
    const std::string whole = command(R"("ORDER": 3, "GPU": { "freq": true })");
    // The first 20 bytes end right after "GPU":, and the pause makes it likely that the service
    // reads them alone and must keep them until the rest arrives.
    client.send(whole.substr(0, 20));
    std::this_thread::sleep_for(50ms);
    client.send(whole.substr(20));
    client.readUntilClosed();
    EXPECT_TRUE(client.closedByPeer);
    EXPECT_TRUE(underLock<bool>([](PerformData &r) { return r.gpu.freq; }));
    EXPECT_FALSE(log.contains("json parse failed"));
}

TEST_F(TcpServiceTest, WrongOrMissingTokenIsRefusedAndNothingApplied)
{
    startService(token);
    const std::string refused[] = {
        command(R"("ORDER": 5, "OPERATE": { "x": 1, "y": 2 }, "CPU": { "load": true })", "ffffffffffffffffffffffffffffffff"),
        R"({ "ORDER": 5, "OPERATE": { "x": 1, "y": 2 }, "CPU": { "load": true } })",
        "not even json",
    };
    for (const std::string &text : refused) {
        Client client(port);
        // A sample is waiting before the command goes out, so the empty read shows that it was
        // withheld and not that there was none to send.
        queueSample("2024-01-31_12:34:56");
        client.send(text);
        EXPECT_EQ(client.readUntilClosed(), "") << "no samples before an accepted command";
        EXPECT_TRUE(client.closedByPeer) << text;
    }
    EXPECT_FALSE(underLock<bool>([](PerformData &r) { return r.cpu.load || r.order == 5; }));
    EXPECT_TRUE(log.contains("[LOG_ERROR]refused command from 127.0.0.1: wrong or missing token\n"));
    EXPECT_FALSE(log.contains("ffffffff")) << "a refused command is not logged";
    EXPECT_FALSE(log.contains("ORDER_OPERATE"));

    Client rightful(port);
    rightful.send(command(R"("ORDER": 3, "CPU": { "load": true })"));
    rightful.readUntilClosed();
    EXPECT_TRUE(underLock<bool>([](PerformData &r) { return r.cpu.load; }));
}

TEST_F(TcpServiceTest, WithoutATokenLoopbackClientsAreServed)
{
    startService("");
    Client client(port);
    client.send(R"({ "ORDER": 3, "THERM": { "zone": true } })");
    client.readUntilClosed();
    EXPECT_TRUE(client.closedByPeer);
    EXPECT_TRUE(underLock<bool>([](PerformData &r) { return r.therm.zone; }));
}

TEST_F(TcpServiceTest, QueuedSamplesGoOutAfterTheFirstAcceptedCommand)
{
    startService(token);
    Client client(port);
    ASSERT_TRUE(admit(client));
    queueSample("2024-01-31_12:34:56");
    queueSample("2024-01-31_12:34:57");
    std::string expected;
    std::string message;
    for (const char *time : {"2024-01-31_12:34:56", "2024-01-31_12:34:57"}) {
        PerformData sample;
        sample.time = time;
        TcpService::writeDataToJson(message, sample);
        expected += message;
    }
    EXPECT_EQ(client.readMessages(2), expected);
    EXPECT_TRUE(eventually([&] { return queued() == 0; }));
}

TEST_F(TcpServiceTest, OrderSampleDropsWhatIsQueued)
{
    startService(token);
    queueSample("old");
    Client client(port);
    client.send(command(R"("ORDER": 1)"));
    ASSERT_TRUE(eventually([&] { return log.contains("ORDER_SAMPLE"); }));
    client.send(command(R"("ORDER": 2)"));
    ASSERT_TRUE(eventually([&] { return log.contains("ORDER_PAUSE"); }));
    EXPECT_EQ(queued(), 0u);
}

// The resize fills the queue to 300 without notifying anyone; queueSample then adds one more and
// wakes the service, which is why the log line speaks of 301 samples.
TEST_F(TcpServiceTest, WithoutAClientMoreThan300SamplesAreDropped)
{
    startService(token);
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        // Copies: building a record reads the device each time.
        service->perform().queue().resize(300, service->perform().current());
    }
    queueSample("301st");
    EXPECT_TRUE(eventually([&] { return queued() == 0; }));
    EXPECT_TRUE(log.contains("[LOG_ERROR]301 samples not fetched by any client dropped: sampling stopped\n"));
}

TEST_F(TcpServiceTest, AVanishedClientIsReplacedByTheNextOne)
{
    startService(token);
    {
        Client client(port);
        ASSERT_TRUE(admit(client));
        // The client has been admitted, so it holds the client's place when the reset arrives;
        // next is served only if the service notices and gives that place up.
        client.resetConnection();
    }
    queueSample("unsent");
    Client next(port);
    next.send(command(R"("ORDER": 3)"));
    next.readUntilClosed();
    EXPECT_TRUE(next.closedByPeer);
}

TEST_F(TcpServiceTest, BadCommandKeepsTheConnection)
{
    startService(token);
    Client client(port);
    // A string for ORDER fails to parse, 9 parses but is no known order, and 3 closes the
    // connection. The log lines of the later commands show that the earlier ones left it open.
    client.send(command(R"("ORDER": "1")") + command(R"("ORDER": 9)") + command(R"("ORDER": 3)"));
    client.readUntilClosed();
    EXPECT_TRUE(client.closedByPeer);
    EXPECT_TRUE(log.contains("[LOG_ERROR]json parse failed\n"));
    EXPECT_TRUE(log.contains("[LOG_INFO]order: 9\n"));
    EXPECT_TRUE(log.contains("[LOG_ERROR]order data error!\n"));
}

TEST_F(TcpServiceTest, CloseEndsServing)
{
    startService(token);
    Client client(port);
    client.send(command(R"("ORDER": 1)"));
    ASSERT_TRUE(eventually([&] { return log.contains("ORDER_SAMPLE"); }));
    client.send(command(R"("ORDER": 0)"));
    server.join();
    EXPECT_EQ(service->status(), SERVICE_STATUS_EXIT);
    EXPECT_TRUE(log.contains("[LOG_INFO]ORDER_CLOSE\n"));
}

TEST_F(TcpServiceTest, IdleAndTricklingPeersDoNotKeepTheClientOut)
{
    startService(token);
    Client idle(port);
    Client trickling(port);
    const std::string slow = command(R"("ORDER": 4)");
    for (size_t i = 0; i < 5; ++i)
        trickling.send(slow.substr(i, 1));
    Client rightful(port);
    rightful.send(command(R"("ORDER": 3, "CPU": { "load": true })"));
    rightful.readUntilClosed();
    EXPECT_TRUE(rightful.closedByPeer);
    EXPECT_TRUE(underLock<bool>([](PerformData &r) { return r.cpu.load; }));
    // Both peers are still counted after the client was served, so it was served beside them and
    // not after they had been closed.
    EXPECT_TRUE(eventually([&] { return service->connectionsOnProbation() == 2; })) << "each with its own deadline";
}

TEST_F(TcpServiceTest, AConnectionWithoutACommandIsClosedAfterItsDeadline)
{
    startService(token);
    Client idle(port);
    idle.readUntilClosed();
    EXPECT_TRUE(idle.closedByPeer);
    EXPECT_TRUE(log.contains("[LOG_ERROR]closed connection from 127.0.0.1: no accepted command within 5 s\n"))
        << log.text();
}

TEST_F(TcpServiceTest, AFloodOfConnectionsLeavesAFewLogLines)
{
    startService(token);
    for (int i = 0; i < 300; ++i) {
        Client flood(port);
        flood.send(i % 2 ? std::string("{") : command(R"("ORDER": 4)", "wrong"));
    }
    Client rightful(port);
    rightful.send(command(R"("ORDER": 3)"));
    rightful.readUntilClosed();
    ASSERT_TRUE(eventually([&] { return log.contains("[LOG_INFO]ORDER_STOP\n"); }));
    // 8000 bytes over 300 connections is under 27 bytes each, less than a single refusal line, so
    // the refusals must have been summed up.
    EXPECT_LT(log.text().size(), 8000u) << log.text();
    EXPECT_TRUE(log.contains("more connections turned away the same way"));
}

// Sixteen newcomers without the token send their bytes one at a time, with
// no client and then beside a silent one: the log gains a few lines, the
// refusals, whatever the number of bytes.
TEST_F(TcpServiceTest, NewcomersDrippingBytesAddAFewLogLines)
{
    startService(token, 300ms);
    const auto drip = [this] {
        std::vector<std::unique_ptr<Client>> peers;
        for (int i = 0; i < 16; ++i) {
            peers.push_back(std::make_unique<Client>(port));
            const int on = 1;
            setsockopt(peers.back()->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        // 306 bytes, an opening of 6 and 300 letters, in a string that never ends. At 1 ms a round
        // the drip lasts at least 0.3 s, and 16 peers make 4896 writes.
        const std::string unfinished = R"({"A":")" + std::string(300, 'a');
        for (const char byte : unfinished) {
            for (const auto &peer : peers)
                ::send(peer->fd, &byte, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(1ms);
        }
        // Counted before the peers close, since the log may hold such lines from an earlier round.
        // The 16 closes together must add exactly one.
        const size_t before = logged("[LOG_ERROR]connection from 127.0.0.1 closed before its first command\n");
        peers.clear();
        return eventually([&] { return service->connectionsOnProbation() == 0; })
            && logged("[LOG_ERROR]connection from 127.0.0.1 closed before its first command\n") == before + 1;
    };
    size_t size = log.text().size();
    ASSERT_TRUE(drip());
    EXPECT_LT(log.text().size() - size, 400u) << "without a client:\n" << log.text().substr(size, 4000);

    Client client(port);
    ASSERT_TRUE(admit(client));
    // Longer than the 300 ms limit, so the client counts as silent and the second drip comes from
    // newcomers let onto probation beside it.
    std::this_thread::sleep_for(400ms); // silent
    size = log.text().size();
    ASSERT_TRUE(drip());
    EXPECT_LT(log.text().size() - size, 400u) << "beside a silent client:\n" << log.text().substr(size, 4000);
    EXPECT_TRUE(sampleArrives(client, "still the client's"));
}

// A client that comes back again and again ends a run of refusals each time;
// the newcomers turned away between its commands still add no more than the
// budget's lines, and the client's own lines all stay.
TEST_F(TcpServiceTest, RefusalsBetweenTheClientsCommandsStayWithinABudget)
{
    startService(token);
    constexpr int visits = 40;
    for (int i = 0; i < visits; ++i) {
        Client wrong(port);
        wrong.send(command(R"("ORDER": 4)", "ffffffffffffffffffffffffffffffff"));
        wrong.readUntilClosed();
        Client visit(port);
        visit.send(command(R"("ORDER": 3)"));
        visit.readUntilClosed();
        ASSERT_TRUE(eventually([&] { return logged("[LOG_INFO]ORDER_STOP\n") == size_t(i + 1); }));
    }
    EXPECT_LE(logged("wrong or missing token"), size_t(RefusalLog::burstLines)) << log.text();
    EXPECT_EQ(logged("[LOG_INFO]order: 3\n"), size_t(visits));
}

TEST_F(TcpServiceTest, ParseFailuresAreLoggedAsSuchAndACutCommandSwallowsNothing)
{
    startService(token);
    Client client(port);
    ASSERT_TRUE(admit(client));
    // The comma before TOKEN is missing, so this is not JSON although it holds the right token. It
    // has to be logged as a parse failure, not as a wrong token, and without the token itself.
    client.send(R"({"ORDER": 4 "TOKEN": ")" + token + R"("})");
    // Cut off after 38 bytes with both braces open. Waiting for them to close would swallow the
    // next command, so the service has to drop this piece when a new command begins.
    client.send(R"({"ORDER": 5, "OPERATE": {"x": 1, "y": )");
    client.send(command(R"("ORDER": 3, "GPU": { "load": true })"));
    client.readUntilClosed();
    EXPECT_TRUE(client.closedByPeer);
    EXPECT_TRUE(underLock<bool>([](PerformData &r) { return r.gpu.load; }));
    EXPECT_TRUE(log.contains("[LOG_ERROR]json parse failed\n"));
    EXPECT_FALSE(log.contains("wrong or missing token"));
    EXPECT_TRUE(log.contains("[LOG_ERROR]incomplete command of 38 bytes dropped\n"));
    EXPECT_FALSE(log.contains(token));
}

TEST_F(TcpServiceTest, AnActiveClientKeepsNewcomersWaiting)
{
    startService(token);
    Client client(port);
    ASSERT_TRUE(admit(client));
    Client newcomer(port);
    // The newcomer's command is sent first, yet only the client's takes effect: once load is set,
    // mem still being false shows that the newcomer had to wait.
    newcomer.send(command(R"("ORDER": 4, "MEMORY": { "mem": true })"));
    client.send(command(R"("ORDER": 4, "GPU": { "load": true })"));
    ASSERT_TRUE(eventually([&] { return underLock<bool>([](PerformData &r) { return r.gpu.load; }); }));
    EXPECT_FALSE(underLock<bool>([](PerformData &r) { return r.memory.mem; }));
    EXPECT_TRUE(sampleArrives(client, "still the client's"));

    client.send(command(R"("ORDER": 3)"));
    EXPECT_TRUE(eventually([&] { return underLock<bool>([](PerformData &r) { return r.memory.mem; }); }))
        << "the newcomer is served once the client has gone";
}

TEST_F(TcpServiceTest, ASilentClientIsReplacedOnlyByANewcomerWithTheToken)
{
    startService(token, 300ms);
    Client client(port);
    client.send(command(R"("ORDER": 4, "CPU": { "load": true })"));
    ASSERT_TRUE(eventually([&] { return underLock<bool>([](PerformData &r) { return r.cpu.load; }); }));
    {
        Client wrong(port);
        wrong.send(command(R"("ORDER": 4, "GPU": { "freq": true })", "ffffffffffffffffffffffffffffffff"));
        wrong.readUntilClosed();
        EXPECT_TRUE(wrong.closedByPeer);
    }
    EXPECT_FALSE(underLock<bool>([](PerformData &r) { return r.gpu.freq; }));
    EXPECT_TRUE(sampleArrives(client, "kept")) << "a newcomer turned away leaves the silent client in place";

    Client newcomer(port);
    newcomer.send(command(R"("ORDER": 4, "MEMORY": { "mem": true })"));
    client.readUntilClosed();
    EXPECT_TRUE(client.closedByPeer) << "the silent client is closed";
    EXPECT_TRUE(underLock<bool>([](PerformData &r) { return r.memory.mem; }));
    EXPECT_TRUE(sampleArrives(newcomer, "replaced"));
    EXPECT_TRUE(log.contains("[LOG_INFO]connection from 127.0.0.1 silent for ")) << log.text();
    EXPECT_TRUE(log.contains(" s replaced by a new client\n"));
}

TEST_F(TcpServiceTest, ASilentClientThatSpeaksAgainKeepsItsPlace)
{
    startService(token, 300ms);
    Client client(port);
    ASSERT_TRUE(admit(client));
    Client idle(port);
    // The newcomer gets onto probation only when the client has passed the 300 ms limit, so this
    // wait also ensures that the client speaks after having been silent.
    ASSERT_TRUE(eventually([&] { return service->connectionsOnProbation() == 1; }))
        << "the idle newcomer is on probation";
    client.send(command(R"("ORDER": 4, "THERM": { "zone": true })"));
    EXPECT_TRUE(eventually([&] { return underLock<bool>([](PerformData &r) { return r.therm.zone; }); }));
    idle.readUntilClosed();
    EXPECT_TRUE(idle.closedByPeer);
    EXPECT_TRUE(log.contains("[LOG_ERROR]connection from 127.0.0.1 turned away: the client it would replace spoke again\n"))
        << log.text();
    EXPECT_FALSE(log.contains("no accepted command within 5 s"));
    EXPECT_TRUE(sampleArrives(client, "after"));
}

TEST_F(TcpServiceTest, ASilentClientKeepsItsSamplesWhileNewcomersComeAndGo)
{
    startService(token, 300ms);
    Client client(port);
    ASSERT_TRUE(admit(client));
    // Idle, with the wrong token, and with half a command.
    std::vector<std::unique_ptr<Client>> newcomers;
    // Numbers 0 and 3 stay idle, 1 and 4 send a wrong token, 2 and 5 send half a command. The two
    // with the wrong token are closed, which leaves the 4 on probation expected below.
    for (int i = 0; i < 6; ++i) {
        newcomers.push_back(std::make_unique<Client>(port));
        if (i % 3 == 1)
            newcomers.back()->send(command(R"("ORDER": 3)", "wrong"));
        if (i % 3 == 2)
            newcomers.back()->send(R"({ "ORDER": )");
        EXPECT_TRUE(sampleArrives(client, "sample " + std::to_string(i))) << "newcomer " << i;
    }
    EXPECT_TRUE(eventually([&] { return service->connectionsOnProbation() == 4; }));
    EXPECT_TRUE(sampleArrives(client, "with four on probation"));
    EXPECT_TRUE(log.contains("wrong or missing token"));
    EXPECT_EQ(logged(" replaced by a new client"), 0u);

    Client rightful(port);
    rightful.send(command(R"("ORDER": 4, "MEMORY": { "mem": true })"));
    client.readUntilClosed();
    EXPECT_TRUE(client.closedByPeer);
    EXPECT_TRUE(sampleArrives(rightful, "to the newcomer with the token"));
    EXPECT_EQ(logged(" replaced by a new client\n"), 1u) << log.text();
}

TEST_F(TcpServiceTest, WithoutATokenANewcomerWaitsUntilTheClientIsGone)
{
    startService("", 300ms);
    auto client = std::make_unique<Client>(port);
    client->send(R"({ "ORDER": 4 })");
    ASSERT_TRUE(eventually([&] { return log.contains("[LOG_INFO]ORDER_RESTORE\n"); }));
    std::this_thread::sleep_for(400ms); // the client is silent once this much time has passed
    // Connecting succeeds although the service has not accepted yet, because the kernel completes
    // the handshake for the backlog. With no token to tell newcomers apart, silence alone does not
    // cost the client its place.
    Client newcomer(port);
    newcomer.send(R"({ "ORDER": 4, "GPU": { "load": true } })");
    EXPECT_TRUE(sampleArrives(*client, "still the client's"));
    EXPECT_FALSE(underLock<bool>([](PerformData &r) { return r.gpu.load; }));
    EXPECT_EQ(service->connectionsOnProbation(), 0u) << "it waits in the backlog";

    client->resetConnection();
    EXPECT_TRUE(eventually([&] { return underLock<bool>([](PerformData &r) { return r.gpu.load; }); }))
        << "served once the client has gone";
}

// Connections opened back to back and left idle take every place on
// probation; a client whose command follows its connect 20 ms later is
// still served each time.
TEST_F(TcpServiceTest, AConnectFloodLeavesRoomForAClientThatSpeaksLate)
{
    startService(token);
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
        std::deque<std::unique_ptr<Client>> open;
        while (flooding) {
            open.push_back(std::make_unique<Client>(port));
            // After each round at most 64 connections stay open; closing the oldest lets new ones
            // keep arriving without running out of descriptors.
            if (open.size() > 64)
                open.pop_front();
        }
    });
    int served = 0;
    for (int i = 0; i < 5; ++i) {
        Client late(port);
        std::this_thread::sleep_for(20ms);
        late.send(command(R"("ORDER": 3)"));
        late.readUntilClosed();
        // eventually() runs only if the connection was closed, so a round that timed out does not
        // wait another 20 s. Failures are counted, not asserted, since leaving the test before
        // flooder.join() would terminate the process.
        served += late.closedByPeer && eventually([&] { return logged("[LOG_INFO]ORDER_STOP\n") == size_t(i + 1); });
    }
    flooding = false;
    flooder.join();
    EXPECT_EQ(served, 5) << log.text().substr(0, 4000);
}

// A newcomer's bytes are bounded: a blob of braces closes it, and the next
// client is served at once.
TEST_F(TcpServiceTest, ABlobOfBracesClosesTheNewcomerAndCostsTheNextClientLittle)
{
    startService(token);
    Client blob(port);
    const std::string braces(64 * 1024, '{');
    ::send(blob.fd, braces.data(), braces.size(), MSG_NOSIGNAL);
    // The results of the send and of this read go unchecked: a service that closes with bytes
    // unread resets the connection, which can make either fail. The log line is the evidence.
    blob.readUntilClosed();
    EXPECT_TRUE(log.contains("[LOG_ERROR]closed connection from 127.0.0.1: too many bytes before its first command\n"))
        << log.text();
    const auto start = std::chrono::steady_clock::now();
    Client next(port);
    next.send(command(R"("ORDER": 3)"));
    next.readUntilClosed();
    EXPECT_TRUE(next.closedByPeer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(log.contains("[LOG_INFO]ORDER_STOP\n"));
}

// One newcomer dripping braces after another: the silent client's samples
// go on arriving.
TEST_F(TcpServiceTest, ADripOfBracesLeavesTheClientItsSamples)
{
    startService(token, 300ms);
    Client client(port);
    ASSERT_TRUE(admit(client));
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        const std::string kilobyte(1024, '{');
        while (dripping) {
            Client drip(port);
            while (dripping && ::send(drip.fd, kilobyte.data(), kilobyte.size(), MSG_NOSIGNAL) > 0)
                std::this_thread::sleep_for(10ms);
        }
    });
    ASSERT_TRUE(eventually([&] { return log.contains("too many bytes before its first command"); })) << log.text();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(sampleArrives(client, "sample " + std::to_string(i)));
    dripping = false;
    dripper.join();
}

// first holds the port and second asks for the same one, so its bind fails. Neither serves, so no
// thread is needed, and the log is set up before the services that write to it.
TEST(TcpServiceListen, BindFailureIsLogged)
{
    CapturedLog log;
    TcpService first("", loopback(0));
    ASSERT_TRUE(first.openListener());
    TcpService second("", loopback(first.listenPort()));
    EXPECT_FALSE(second.openListener());
    EXPECT_TRUE(log.contains("[LOG_ERROR]bind failed!\n"));
}

} // namespace
