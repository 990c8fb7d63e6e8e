/*
 * Feeds CommandSplitter a byte stream in chunks and compares the pieces it hands out, much as
 * reads from a socket would arrive. feed() appends a chunk and drains next() before the following
 * one, so whatever is still incomplete stays inside the splitter between chunks. The tests cover
 * where a command ends, what happens to one that was cut off, with takeDropped() counting the lost
 * bytes, and what happens when the limit is exceeded.
 */
#include "services/tcp_service/command_splitter_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> feed(CommandSplitter &splitter, const std::vector<std::string> &chunks)
{
    std::vector<std::string> pieces;
    for (const std::string &chunk : chunks) {
        EXPECT_TRUE(splitter.append(chunk.data(), chunk.size()));
        std::string piece;
        // One chunk may complete several commands, so next() is asked until it has nothing more to
        // give.
        while (splitter.next(piece))
            pieces.push_back(piece);
    }
    return pieces;
}

TEST(CommandSplitter, CutsTheStreamIntoCommands)
{
    struct Case {
        const char *name;
        std::vector<std::string> chunks;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"one command", {R"({ "ORDER": 1 })"}, {R"({ "ORDER": 1 })"}},
        {"two in one read", {R"({ "ORDER": 5, "OPERATE": { "x": 1 } }{ "ORDER": 2 })"},
         {R"({ "ORDER": 5, "OPERATE": { "x": 1 } })", R"({ "ORDER": 2 })"}},
        {"split across reads", {R"({ "ORDER": )", R"(3, "FPS": {)", R"( } })"}, {R"({ "ORDER": 3, "FPS": { } })"}},
        {"braces and quotes inside strings", {R"({"s":"}{\"}"} {"t":1})"}, {R"({"s":"}{\"}"})", R"({"t":1})"}},
        {"escaped backslash before a quote", {R"({"s":"a\\"} {"t":2})"}, {R"({"s":"a\\"})", R"({"t":2})"}},
        {"garbage before an object", {R"(xyz{"ORDER":1})"}, {"xyz", R"({"ORDER":1})"}},
        {"a root that is no object", {"[1,2]"}, {"[1,2]"}},
        {"white space between", {"\n { \"a\": 1 }\r\n\t{ \"b\": 2 }  "}, {"{ \"a\": 1 }", "{ \"b\": 2 }"}},
    };
    for (const Case &c : cases) {
        CommandSplitter splitter;
        EXPECT_EQ(feed(splitter, c.chunks), c.pieces) << c.name;
    }
}

TEST(CommandSplitter, UnfinishedCommandWaitsForTheRest)
{
    CommandSplitter splitter;
    // The brace at the end closes only FPS; the command itself is still open.
    EXPECT_TRUE(feed(splitter, {R"({ "ORDER": 1, "FPS": { "frame": true })"}).empty());
    EXPECT_EQ(feed(splitter, {" }"}), (std::vector<std::string>{R"({ "ORDER": 1, "FPS": { "frame": true } })"}));
}

TEST(CommandSplitter, ACutCommandIsDroppedOnceTheNextOneIsComplete)
{
    CommandSplitter splitter;
    // The cut falls right after "y":, where an object could follow as a value. The object that
    // does follow is still handed out as a command, and the 32 bytes before it count as dropped.
    const std::string cut = R"({"ORDER":5,"OPERATE":{"x":1,"y":)";
    EXPECT_TRUE(feed(splitter, {cut}).empty());
    EXPECT_EQ(feed(splitter, {R"({"ORDER":5,"OPERATE":{"x":2}} {"ORDER":2})"}),
              (std::vector<std::string>{R"({"ORDER":5,"OPERATE":{"x":2}})", R"({"ORDER":2})"}));
    EXPECT_EQ(splitter.takeDropped(), cut.size());
    // Reading the count resets it.
    EXPECT_EQ(splitter.takeDropped(), 0u);

    // Objects that a command may hold are no new command.
    CommandSplitter whole;
    EXPECT_TRUE(feed(whole, {R"({"FPS":{"frame":true},"L":[{"a":1}],"S":"x{}" )"}).empty());
    EXPECT_EQ(feed(whole, {"}"}), (std::vector<std::string>{R"({"FPS":{"frame":true},"L":[{"a":1}],"S":"x{}" })"}));
    CommandSplitter quoted;
    // The second chunk starts with a brace, but inside a string that the first one opened, so no
    // new command begins there.
    EXPECT_TRUE(feed(quoted, {R"({"ORDER":1,"S":"a)", R"({\"b\": 1}" )"}).empty());
    EXPECT_EQ(quoted.takeDropped(), 0u);
    EXPECT_EQ(whole.takeDropped(), 0u);
}

// However the cut falls, inside a string or a group, the next whole command
// gets through, and so does the one after it.
TEST(CommandSplitter, ACommandCutAnywhereSwallowsNothing)
{
    const std::string cut = R"({ "BAT": { "bat": true }, "FPS": { "layer": { "flag": true, "str": "com.a/B#0" } }, "ORDER": 5, "TOKEN": "0123abcd" })";
    const std::string next = R"({ "BAT": { "bat": true }, "ORDER": 3, "TOKEN": "0123abcd" })";
    const std::string after = R"({ "ORDER": 2 })";
    // At least one byte and never the whole command is sent, so there is an unfinished rest each
    // time.
    for (size_t at = 1; at < cut.size(); ++at) {
        CommandSplitter splitter;
        const std::vector<std::string> pieces = feed(splitter, {cut.substr(0, at), next, after});
        EXPECT_EQ(pieces, (std::vector<std::string>{next, after})) << cut.substr(0, at);
        // Exactly the cut part is counted, so not a byte of the following commands was lost with
        // it.
        EXPECT_EQ(splitter.takeDropped(), at) << cut.substr(0, at);
    }
}

// A blob of braces leaves nothing behind it waiting: the next command is handed out.
TEST(CommandSplitter, ABlobOfBracesDoesNotHoldUpTheNextCommand)
{
    CommandSplitter splitter;
    // 16384 opening braces arrive in 16 chunks. feed() expects each append to succeed, so the blob
    // must not overflow the splitter, and the braces must not count as levels that the next
    // command would have to close.
    const std::string blob(16 * 1024, '{');
    std::vector<std::string> chunks;
    for (size_t at = 0; at < blob.size(); at += 1024)
        chunks.push_back(blob.substr(at, 1024));
    chunks.push_back(R"({"ORDER":3})");
    EXPECT_EQ(feed(splitter, chunks), (std::vector<std::string>{R"({"ORDER":3})"}));
    EXPECT_EQ(splitter.takeDropped(), blob.size());
}

TEST(CommandSplitter, OverflowDropsTheUnfinishedText)
{
    CommandSplitter splitter;
    // The opening {"s":" is 6 bytes long, so the text ends 4 bytes below the capacity: it still
    // fits, but the 20 bytes that follow do not.
    const std::string open = "{\"s\":\"" + std::string(CommandSplitter::capacity - 10, 'a');
    EXPECT_TRUE(splitter.append(open.data(), open.size()));
    std::string piece;
    EXPECT_FALSE(splitter.next(piece));
    const std::string more(20, 'b');
    EXPECT_FALSE(splitter.append(more.data(), more.size()));
    // The failed append left nothing behind; a remaining open string would swallow this command.
    EXPECT_EQ(feed(splitter, {R"({"ORDER":2})"}), (std::vector<std::string>{R"({"ORDER":2})"}));

    CommandSplitter small(16);
    EXPECT_TRUE(small.append("{\"ORDER\":", 9));
    // 9 bytes are held already, and 10 more make 19, over the limit of 16.
    EXPECT_FALSE(small.append("1234567890", 10)) << "a limit of its own";
    small.setLimit(CommandSplitter::capacity);
    // This command is 32 bytes long and gets through only because the limit was raised.
    EXPECT_EQ(feed(small, {R"({"ORDER":1,"FPS":{"frame":true}})"}), (std::vector<std::string>{R"({"ORDER":1,"FPS":{"frame":true}})"}));
}

} // namespace
