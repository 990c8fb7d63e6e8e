/*
 * Checks the three things AccessGate does with a token: deciding which peers are served, deciding
 * which commands are admitted, and masking the token in text meant for the log. Without a token
 * the gate restricts peers to loopback and lets a command pass without one; with a token it admits
 * a remote peer but demands the token in the command. The last test changes the environment of the
 * process itself.
 */
#include "services/tcp_service/access_gate_class.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const std::string token = "0123456789abcdef0123456789abcdef";

sockaddr_in peer(const char *address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    inet_pton(AF_INET, address, &in.sin_addr);
    return in;
}

TEST(AccessGate, WithoutATokenOnlyLoopbackPeersAreServed)
{
    const AccessGate open{std::string()};
    EXPECT_TRUE(open.admitsPeer(peer("127.0.0.1")));
    EXPECT_TRUE(open.admitsPeer(peer("127.0.0.2")));
    EXPECT_FALSE(open.admitsPeer(peer("192.168.1.20")));
    EXPECT_TRUE(open.admitsCommand(R"({"ORDER":1})"));

    const AccessGate guarded(token);
    EXPECT_TRUE(guarded.admitsPeer(peer("192.168.1.20")));
}

TEST(AccessGate, CommandsMustCarryTheToken)
{
    const AccessGate gate(token);
    struct Case {
        std::string command;
        bool admitted;
    };
    // The near misses are a token of the right length with a wrong last character and the right
    // token with one character too many, so comparing a prefix would not do. The 2000 nested
    // brackets must end in a plain refusal, not in an exception or a crash.
    const Case cases[] = {
        {R"({ "ORDER": 1, "TOKEN": ")" + token + R"(" })", true},
        {R"({ "ORDER": 1 })", false},
        {R"({ "ORDER": 1, "TOKEN": ")" + token.substr(0, 31) + R"(0" })", false},
        {R"({ "ORDER": 1, "TOKEN": ")" + token + R"(0" })", false},
        {R"({ "ORDER": 1, "TOKEN": null })", false},
        {R"({ "ORDER": 1, "TOKEN": 123 })", false},
        {R"({ "ORDER": 1, "TOKEN": ")" + token + R"(" )", false},
        {"[\"" + token + "\"]", false},
        {std::string(2000, '[') , false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gate.admitsCommand(c.command), c.admitted) << c.command.substr(0, 80);
}

TEST(AccessGate, RedactsTheTokenForTheLog)
{
    struct Case {
        std::string text;
        std::string redacted;
    };
    // redact() is called without a gate, so it goes by the key: it masks a string under TOKEN at
    // any depth shown, does not stop at an escaped quote, and masks an unfinished string to its
    // end. A number is left alone.
    const Case cases[] = {
        {R"({ "ORDER": 1, "TOKEN": ")" + token + R"(" })", R"({ "ORDER": 1, "TOKEN": "***" })"},
        {R"({"TOKEN" :  "a\"b", "X": {"TOKEN":"c"}})", R"({"TOKEN" :  "***", "X": {"TOKEN":"***"}})"},
        {R"({ "ORDER": 1 })", R"({ "ORDER": 1 })"},
        {R"({ "TOKEN": "unfinished)", R"({ "TOKEN": "***)"},
        {R"({ "TOKEN": 5 })", R"({ "TOKEN": 5 })"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AccessGate::redact(c.text), c.redacted);
}

TEST(AccessGate, TheTokenNeverReachesTheLogHoweverItIsWritten)
{
    const AccessGate gate(token);
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {R"({"TOK\u0045N": ")" + token + R"("})", R"({"TOK\u0045N": "***"})"},
        {R"({"FPS": {"layer": {"str": "\u0030)" + token.substr(1) + R"("}}})", R"({"FPS": {"layer": {"str": "***"}}})"},
        {"{ \"ORDER\": 1,\n\"x\": \"a\rb\" }", R"({ "ORDER": 1,\x0a"x": "a\x0db" })"},
        {"{\"x\": \"caf\xc3\xa9\x7f\xff\"}", R"({"x": "caf\xc3\xa9\x7f\xff"})"},
        {R"({"ORDER": 1} )" + token, R"({"ORDER": 1} ***)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gate.forLog(c.text), c.logged);
}

TEST(AccessGate, TakesTheTokenOutOfTheEnvironment)
{
    setenv("QUOR_TOKEN", token.c_str(), 1);
    EXPECT_EQ(AccessGate::takeTokenFromEnvironment(), token);
    EXPECT_EQ(std::getenv("QUOR_TOKEN"), nullptr);
    // Taking the token removed the variable, so a second call finds nothing.
    EXPECT_EQ(AccessGate::takeTokenFromEnvironment(), "");
}

} // namespace
