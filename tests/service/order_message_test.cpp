/*
 * Feeds JSON command texts to TcpService::readDataFromJson and compares the whole record
 * afterwards with an expected state, so a key that changes the wrong field is noticed as well as
 * one that is ignored. settingsOf flattens a PerformData into a Settings, while with derives the
 * expected state by applying a small change to defaults. Refused commands must leave the record as
 * it was, and some tests also read the captured log for the reason. The last test covers
 * makeTapCommand, which turns a position into the text of a tap command.
 */
#include "services/tcp_service/tcp_service_class.h"
#include "test_support.h"

#include <cmath>
#include <limits>

namespace {

// The switches and command fields of a record, for comparing whole states.
struct Settings {
    // settingsOf and defaults fill these members by position, so a member added or moved here has
    // to follow in both, and in the two lists of operator==. Two neighbouring bools swapped by
    // mistake would still compile.
    int order;
    bool fps, frame, sflock, layerFlag;
    std::string layer;
    bool bat, cpuFreq, cpuLoad, gpuFreq, gpuLoad, therm, zone, mem, ddr;
    int type;
    double x, y;

    bool operator==(const Settings &o) const
    {
        // The positions are compared exactly, without a tolerance. That works because the values
        // used, such as 540 and 1170.5, have exact binary forms.
        return std::tie(order, fps, frame, sflock, layerFlag, layer, bat, cpuFreq, cpuLoad, gpuFreq, gpuLoad, therm,
                        zone, mem, ddr, type, x, y)
            == std::tie(o.order, o.fps, o.frame, o.sflock, o.layerFlag, o.layer, o.bat, o.cpuFreq, o.cpuLoad,
                        o.gpuFreq, o.gpuLoad, o.therm, o.zone, o.mem, o.ddr, o.type, o.x, o.y);
    }
};

// GoogleTest prints a failed comparison through this operator. Switches of a group appear as
// adjacent digits: the defaults give "fps 1100", which is fps and frame on, sflock and layerFlag
// off.
std::ostream &operator<<(std::ostream &out, const Settings &s)
{
    return out << "order " << s.order << " fps " << s.fps << s.frame << s.sflock << s.layerFlag << " '" << s.layer
               << "' bat " << s.bat << " cpu " << s.cpuFreq << s.cpuLoad << " gpu " << s.gpuFreq << s.gpuLoad
               << " therm " << s.therm << s.zone << " mem " << s.mem << " ddr " << s.ddr << " tap " << s.type << ' '
               << s.x << ' ' << s.y;
}

Settings settingsOf(const PerformData &r)
{
    return {r.order, r.fps.fpsSwitch, r.fps.frameSwitch, r.fps.sflock, r.fps.configuredLayerFlag,
            r.fps.configuredLayer, r.bat.bat, r.cpu.freq, r.cpu.load, r.gpu.freq, r.gpu.load, r.therm.therm,
            r.therm.zone, r.memory.mem, r.ddr.ddr, r.operate.type, r.operate.x, r.operate.y};
}

// The service's state before any command.
const Settings defaults = {0, true, true, false, false, "", true, true, false, false, false, true, false, false, true,
                           0, 0.0, 0.0};

// Works on its own copy, so defaults stays as it is for the next case. The plain function pointer
// accepts only lambdas that capture nothing.
Settings with(Settings s, void (*change)(Settings &))
{
    change(s);
    return s;
}

TEST(OrderMessage, StartsWithTheDefaultSwitches)
{
    EXPECT_EQ(settingsOf(PerformData()), defaults);
}

TEST(OrderMessage, AppliesPresentKeysAndKeepsTheRest)
{
    struct Case {
        const char *command;
        Settings expected;
    };
    // The table fixes the conversions. A number switches on when it is not zero, so -3 is true and
    // 0.0 is false. Fractions of an integer field are cut toward zero: 2.9 gives 2 and -1.5 gives
    // -1. A null counts as an absent key, which is why therm stays true. Unknown keys, a leading
    // comment and text after the object do no harm.
    const Case cases[] = {
        {R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": false }, "DDR": { "ddr": false },
             "FPS": { "frame": false }, "GPU": { "freq": false, "load": false }, "MEMORY": { "mem": false },
             "OPERATE": { }, "ORDER": 1, "THERM": { "therm": true, "zone": false } })",
         with(defaults, [](Settings &s) { s.order = 1; s.ddr = false; s.frame = false; })},
        {R"({"ORDER": 5, "OPERATE": {"type": 2, "x": 540, "y": 1170.5}})",
         with(defaults, [](Settings &s) { s.order = 5; s.type = 2; s.x = 540; s.y = 1170.5; })},
        {R"({"CPU": {"load": 1, "freq": 0.0}, "GPU": {"freq": -3}})",
         with(defaults, [](Settings &s) { s.cpuLoad = true; s.cpuFreq = false; s.gpuFreq = true; })},
        {R"({"ORDER": 2.9})", with(defaults, [](Settings &s) { s.order = 2; })},
        {R"({"ORDER": -1.5})", with(defaults, [](Settings &s) { s.order = -1; })},
        {R"({"ORDER": true})", with(defaults, [](Settings &s) { s.order = 1; })},
        {R"({"ORDER": null, "CPU": null, "THERM": {"therm": null, "zone": true}})",
         with(defaults, [](Settings &s) { s.zone = true; })},
        {R"({"FPS": {"fps": false, "sflock": true, "layer": {"flag": true, "str": "a$\"b/c#0"}}})",
         with(defaults, [](Settings &s) { s.fps = false; s.sflock = true; s.layerFlag = true; s.layer = "a$\"b/c#0"; })},
        {R"({"FPS": {"layer": {"str": "x/y#1"}}})", with(defaults, [](Settings &s) { s.layer = "x/y#1"; })},
        {R"({"FPS": {"layer": {"flag": true}}})", with(defaults, [](Settings &s) { s.layerFlag = true; })},
        {R"({"OPERATE": {"x": true, "y": null}})", with(defaults, [](Settings &s) { s.x = 1; })},
        {R"(/* comment */ {"MEMORY": {"mem": true}} trailing text)", with(defaults, [](Settings &s) { s.mem = true; })},
        {R"({"ORDER": 3, "TOKEN": "ignored here", "UNKNOWN": [1]})", with(defaults, [](Settings &s) { s.order = 3; })},
    };
    for (const Case &c : cases) {
        // A new record for each case keeps the switches of one command from showing up in the next
        // comparison.
        PerformData record;
        EXPECT_TRUE(TcpService::readDataFromJson(c.command, record)) << c.command;
        EXPECT_EQ(settingsOf(record), c.expected) << c.command;
    }
}

TEST(OrderMessage, OperateResetsTheTapPositionAndAbsenceKeepsIt)
{
    PerformData record;
    ASSERT_TRUE(TcpService::readDataFromJson(R"({"ORDER":5,"OPERATE":{"type":1,"x":10,"y":20}})", record));
    ASSERT_TRUE(TcpService::readDataFromJson(R"({"ORDER":2})", record));
    // The second command has no OPERATE, so the 10 from the first one is still there.
    EXPECT_EQ(record.operate.x, 10.0);
    ASSERT_TRUE(TcpService::readDataFromJson(R"({"ORDER":1,"OPERATE":{}})", record));
    // An OPERATE object that is present but empty sets type, x and y back to 0, so only the order
    // differs from the defaults.
    EXPECT_EQ(settingsOf(record), with(defaults, [](Settings &s) { s.order = 1; }));
}

TEST(OrderMessage, RejectsWhatIsNoCommandAndChangesNothing)
{
    // Many entries pair a good ORDER of 1 with one bad value. Since the record must still equal
    // the defaults, nothing may be stored before the whole command has been checked. 1e300 and
    // 1e20 are well-formed numbers that lie beyond the range of an int.
    const char *commands[] = {
        "",
        "{ \"ORDER\": ",
        "[1, 2]",
        "\"ORDER\"",
        "42",
        R"({"ORDER": "1"})",
        R"({"ORDER": 1e300})",
        R"({"ORDER": [1]})",
        R"({"ORDER": 1, "CPU": {"freq": "yes"}})",
        R"({"ORDER": 1, "CPU": true})",
        R"({"ORDER": 1, "FPS": {"layer": "name"}})",
        R"({"ORDER": 1, "FPS": {"layer": {"str": 5}}})",
        R"({"ORDER": 1, "OPERATE": {"x": "540"}})",
        R"({"ORDER": 1, "OPERATE": {"type": 1e20}})",
        R"({"ORDER": 1, "DDR": {"ddr": {}}})",
    };
    CapturedLog log;
    for (const char *command : commands) {
        PerformData record;
        EXPECT_FALSE(TcpService::readDataFromJson(command, record)) << command;
        EXPECT_EQ(settingsOf(record), defaults) << command;
    }
    // One captured log spans the whole loop, so this asks for the message at least once, not once
    // per command.
    EXPECT_TRUE(log.contains("[LOG_ERROR]json parse failed\n"));
}

TEST(OrderMessage, OverlongLayerNameIsRefused)
{
    CapturedLog log;
    PerformData record;
    const auto withLayer = [](size_t length) {
        return R"({"ORDER": 1, "FPS": {"layer": {"flag": true, "str": ")" + std::string(length, 'a') + R"("}}})";
    };
    EXPECT_FALSE(TcpService::readDataFromJson(withLayer(40000), record));
    EXPECT_EQ(settingsOf(record), defaults);
    EXPECT_TRUE(log.contains("[LOG_ERROR]layer name longer than 1024 bytes: command refused\n"));
    // The text is valid JSON, so the length has to be given as the only reason.
    EXPECT_FALSE(log.contains("json parse failed"));
    // The limit itself is still allowed: 1024 bytes pass. The record is the one that refused the
    // longer name, so a refusal does not hinder the next command.
    EXPECT_TRUE(TcpService::readDataFromJson(withLayer(1024), record));
    EXPECT_EQ(record.fps.configuredLayer.size(), 1024u);
}

TEST(OrderMessage, DeepNestingIsRejectedWithoutThrowing)
{
    PerformData record;
    // JsonCpp's reader allows 1000 levels by default and throws beyond that, and 5000 brackets go
    // well past it. The call still has to return false, since an exception that got out would fail
    // the test.
    const std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    EXPECT_FALSE(TcpService::readDataFromJson(deep, record));
}

TEST(OrderMessage, AcceptedCommandIsLoggedWithTheTokenBlanked)
{
    CapturedLog log;
    PerformData record;
    ASSERT_TRUE(TcpService::readDataFromJson(R"({ "ORDER": 2, "TOKEN": "0123456789abcdef0123456789abcdef" })", record));
    EXPECT_TRUE(log.contains(R"([LOG_INFO]{ "ORDER": 2, "TOKEN": "***" })"));
    // The token is these 16 characters twice over, so searching for one half also catches a token
    // that was blanked only in part.
    EXPECT_FALSE(log.contains("0123456789abcdef"));
}

TEST(TapCommand, FormatsSixDecimalsAndRefusesImplausiblePositions)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        const char *command;
    };
    // A null command marks a position that must be refused. The bound of 100000 is inclusive in
    // both directions: 100000 passes and 100000.5 does not.
    const Case cases[] = {
        {540, 1170.5, "input tap 540.000000 1170.500000"},
        {0, 0, "input tap 0.000000 0.000000"},
        {-100000, 100000, "input tap -100000.000000 100000.000000"},
        {100000.5, 1, nullptr},
        {1, -1e300, nullptr},
        {inf, 1, nullptr},
        {1, nan, nullptr},
    };
    for (const Case &c : cases) {
        // The initial text shows whether a refusal leaves the buffer alone.
        char command[tapCommandSize] = "untouched";
        EXPECT_EQ(makeTapCommand(c.x, c.y, command), c.command != nullptr) << c.x << ' ' << c.y;
        EXPECT_STREQ(command, c.command ? c.command : "untouched");
    }
}

} // namespace
