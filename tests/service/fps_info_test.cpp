/*
 * Drives the frame rate sampler with a simulated SurfaceFlinger and checks the rate, the layer it
 * measures and the tools it starts. The helpers build rows of evenly spaced frames, in
 * nanoseconds, and write them as the latency output; calculateFPS finds a layer if it needs one,
 * reads that layer's rows and counts the frames after the last one it knows. collect makes two
 * such readings. The order of readings within a test matters, since the layer, the package and the
 * last present time carry over. Rates are in hundredths of a frame per second, so 6000 is 60.
 */
#include "phone_fixture.h"

#include "utils/tool_deadline_class.h"

#include <cstdint>
#include <random>
#include <regex>

namespace {

const char appLayer[] = "com.example.game/com.example.game.MainActivity#0";
constexpr uint64_t frameNs = 16666666;
constexpr uint64_t start = 5000000000000;

struct Row {
    uint64_t desired;
    uint64_t actual;
};

// Rows of frames presented every frameNs from start, the ith at start + i × frameNs.
std::vector<Row> frames(int from, int to)
{
    std::vector<Row> rows;
    // The range is half open, so frames(3, 130) holds 127 rows ending with frame 129. The actual
    // time is 2 ms after the desired one, which lets a test tell the two columns apart.
    for (int i = from; i < to; ++i)
        rows.push_back({start + i * frameNs, start + i * frameNs + 2000000});
    return rows;
}

// The latency output: the refresh period, then one line the sampler skips, then the rows.
std::string latency(const std::vector<Row> &rows)
{
    std::string text = std::to_string(frameNs) + "\n0\t0\t0\n";
    for (const Row &row : rows)
        text += std::to_string(row.desired) + "\t" + std::to_string(row.actual) + "\t" + std::to_string(row.desired) + "\n";
    return text + "\n";
}

class FpsSampler : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(phone.created); }

    void showFrames(const std::vector<Row> &rows) const { phone.write("/.sim/surfaceflinger/latency", latency(rows)); }

    size_t layerSearches() const
    {
        // A search is dumpsys with SurfaceFlinger as its sole argument; a reading adds --latency
        // and the layer, so it does not count here.
        size_t searches = 0;
        for (const std::string &call : phone.calls("dumpsys"))
            searches += call == "SurfaceFlinger";
        return searches;
    }

    // Declared before the sampler, so the phone is built first and taken down last.
    PhoneFixture phone{"qcom"};
    FpsInfo fps;
};

TEST_F(FpsSampler, FirstReadingAveragesOverAllRows)
{
    showFrames(frames(0, 100)); // 99 intervals: 1.65 s
    fps.calculateFPS();
    EXPECT_EQ(fps.layer, appLayer);
    EXPECT_EQ(fps.package, "com.example.game");
    // The rate is intervals over time: 99 in 1649999934 ns make 60.00, where counting the 100 rows
    // would give 60.60.
    EXPECT_EQ(fps.fps, 6000);
    EXPECT_FALSE(fps.firstRun);
    EXPECT_EQ(FpsInfo::lastPresentTime, start + 99 * frameNs + 2000000);
    EXPECT_EQ(FpsInfo::sampledPid, 12345) << "a new package: its process is looked up";
    EXPECT_EQ(phone.calls("dumpsys").back(), std::string("SurfaceFlinger --latency ") + appLayer);
}

TEST_F(FpsSampler, LaterReadingsCountTheNewFrames)
{
    // Frame 99 is the last one counted here. The next window repeats frames 3 to 99, so only 100
    // to 129 are new: 30 frames in 30 intervals. The window after the empty reading brings 130 to
    // 189, 60 frames in the second since frame 129.
    showFrames(frames(0, 100));
    fps.calculateFPS();
    const struct {
        const char *what;
        std::vector<Row> rows;
        int fps;
    } readings[] = {
        {"30 frames in 0.5 s", frames(3, 130), 6000},
        {"no new frame", frames(3, 130), 0},
        {"60 more after the search", frames(63, 190), 6000},
    };
    for (const auto &r : readings) {
        showFrames(r.rows);
        fps.calculateFPS();
        EXPECT_EQ(fps.fps, r.fps) << r.what;
    }
    EXPECT_EQ(layerSearches(), 1u) << "a reading with no new frame keeps the layer";
    EXPECT_EQ(phone.calls("ps").size(), 1u) << "the same package: its process is not looked up again";

    // Another app comes to the front: the old layer has no rows any more.
    const std::string other = "org.other.app/org.other.app.Main#0";
    phone.write("/.sim/surfaceflinger/layer", other + "\n");
    phone.write("/.sim/dumpsys/SurfaceFlinger", "  - Output Layer 0x2 (" + other + ")\n");
    // This reading still asks for the old layer. Its empty answer gives 0, and the search for the
    // new layer waits until the next reading.
    fps.calculateFPS();
    EXPECT_EQ(fps.fps, 0) << "the vanished layer";
    EXPECT_EQ(fps.layer, appLayer);
    showFrames(frames(190, 220));
    fps.calculateFPS();
    EXPECT_EQ(fps.layer, other) << "looked up again after the reading that found no rows";
    EXPECT_EQ(fps.package, "org.other.app");
    EXPECT_EQ(layerSearches(), 2u);
}

TEST_F(FpsSampler, RowsNotPresentedAndAZeroSpanCountNothing)
{
    std::vector<Row> rows = frames(0, 2);
    // Actual times of 0 and INT64_MAX stand for frames that have not reached the screen; taken as
    // times they would distort the span.
    rows.push_back({start + 2 * frameNs, 0});
    rows.push_back({start + 3 * frameNs, INT64_MAX});
    showFrames(rows);
    fps.calculateFPS();
    EXPECT_EQ(fps.fps, 6000) << "two presented rows, one interval";

    fps.setFirstRun();
    // The desired times are a frame apart but the actual times are equal, so the span to divide by
    // is 0.
    showFrames({{start, start}, {start + frameNs, start}});
    fps.calculateFPS();
    EXPECT_EQ(fps.fps, 0) << "no time between the first and the last frame";
    fps.setFirstRun();
    showFrames(frames(0, 1));
    fps.calculateFPS();
    EXPECT_EQ(fps.fps, 0) << "one row";
}

TEST_F(FpsSampler, OddLayerNamesReachDumpsysUnchanged)
{
    // A shell would act on the substitution, the quotes, the backquote and the semicolon; the name
    // must reach dumpsys as plain text.
    const std::string odd = "com.example.game/Odd$(touch /pwned)'\"`;\\#0";
    phone.write("/.sim/surfaceflinger/layer", odd + "\n");
    showFrames(frames(0, 100));
    fps.configuredLayerFlag = true;
    fps.configuredLayer = odd;
    fps.calculateFPS();
    EXPECT_EQ(fps.layer, odd);
    EXPECT_EQ(fps.fps, 6000);
    EXPECT_EQ(phone.calls("dumpsys").back(), "SurfaceFlinger --latency " + odd);
    EXPECT_FALSE(std::ifstream(phone.path("/pwned")).good());
}

TEST_F(FpsSampler, LayerLockAndMissingLayer)
{
    fps.sflock = true;
    showFrames(frames(0, 100));
    fps.calculateFPS();
    EXPECT_EQ(fps.fps, 0);
    EXPECT_TRUE(phone.calls("dumpsys").empty()) << "a locked layer is never searched";

    fps.sflock = false;
    // StatusBar#0 has no slash, so it is not taken for an app's layer; the one call counted below
    // is the search.
    phone.write("/.sim/dumpsys/SurfaceFlinger", "Display 0\n  - Output Layer 0x1 (StatusBar#0)\n");
    fps.calculateFPS();
    EXPECT_EQ(fps.layer, "");
    EXPECT_EQ(fps.fps, 0);
    EXPECT_EQ(phone.calls("dumpsys").size(), 1u) << "no layer: nothing to measure";
    EXPECT_EQ(FpsInfo::sampledPid, 0);
}

TEST_F(FpsSampler, FrameTimesOfTheNewestSecondOldestFirst)
{
    // The first window is frames 0 to 126; secondFrom and secondTo bound the second. The number
    // wanted is fps / 100 rounded down: 5987 gives 59 and 99 gives 0. For 99900 it is 999, more
    // than there are: 127 + 30 rows have 156 neighbouring pairs, and the pair from frame 126 back
    // to 100 is dropped, which leaves 126 + 29.
    const struct {
        const char *what;
        int secondFrom;
        int secondTo;
        int fps;
        size_t times;
    } cases[] = {
        {"59.87 frames per second: 59 times", 30, 157, 5987, 59},
        {"more wanted than rows: every interval but the step back", 100, 130, 99900, 29 + 126},
        {"below one frame per second: none", 30, 157, 99, 0},
    };
    for (const auto &c : cases) {
        // Two readings of one sample: the second window overlaps the first.
        fps.frameRows.clear();
        for (const Row &row : frames(0, 127))
            fps.frameRows.push_back({row.desired, row.actual, row.desired});
        for (const Row &row : frames(c.secondFrom, c.secondTo))
            fps.frameRows.push_back({row.desired, row.actual, row.desired});
        // Moving the third row from the end by half a frame makes the last three intervals 1.5,
        // 0.5 and 1 frame. In units of 10 µs, rounded down, 24999999 ns is 2499 and the others are
        // 833 and 1666, so the checks below prove the order and that desired times are used.
        fps.frameRows[fps.frameRows.size() - 3].desiredPresent += frameNs / 2;
        fps.frameTimes.clear();
        fps.fps = c.fps;
        fps.takeFrameTimes();
        ASSERT_EQ(fps.frameTimes.size(), c.times) << c.what;
        if (c.times == 0)
            continue;
        EXPECT_EQ(fps.frameTimes.back(), 1666) << c.what;
        EXPECT_EQ(fps.frameTimes[fps.frameTimes.size() - 2], 833) << c.what;
        EXPECT_EQ(fps.frameTimes[fps.frameTimes.size() - 3], 2499) << c.what;
        for (const int64_t time : fps.frameTimes)
            EXPECT_GT(time, 0) << c.what;
    }
}

TEST_F(FpsSampler, StillScreenKeepsItsLayerAndRunsOnlyTheReadings)
{
    showFrames(frames(0, 127));
    // Both readings see the same 127 rows: the first averages over them, the second finds nothing
    // after frame 126.
    fps.collect();
    EXPECT_EQ(fps.fps, 0) << "the second reading finds no new frame";
    EXPECT_EQ(phone.calls("dumpsys").size(), 3u) << "one search, two readings";
    EXPECT_EQ(phone.calls("ps").size(), 1u);

    phone.clearCalls("dumpsys");
    phone.clearCalls("ps");
    fps.collect();
    EXPECT_EQ(phone.calls("dumpsys"), std::vector<std::string>(2, std::string("SurfaceFlinger --latency ") + appLayer))
        << "no search while the layer still has its rows";
    EXPECT_TRUE(phone.calls("ps").empty());

    phone.clearCalls("dumpsys");
    fps.fpsSwitch = false;
    // A leftover value, to see that a collection with the rate switched off neither clears nor
    // refills the list.
    fps.frameTimes = {1666};
    fps.collect();
    EXPECT_TRUE(phone.calls("dumpsys").empty());
    EXPECT_EQ(fps.frameTimes.size(), 1u) << "switched off: the list keeps what it held";
}

TEST_F(FpsSampler, ANewConfiguredLayerIsTakenAtTheNextReading)
{
    showFrames(frames(0, 100));
    fps.calculateFPS();
    ASSERT_EQ(fps.layer, appLayer);
    const std::string configured = "com.example.game/com.example.game.Other#1";
    fps.configuredLayerFlag = true;
    fps.configuredLayer = configured;
    fps.calculateFPS();
    EXPECT_EQ(fps.layer, configured);
    fps.configuredLayerFlag = false;
    fps.calculateFPS();
    EXPECT_EQ(fps.layer, appLayer) << "back to the detected layer once the flag is off";
    // One search for each of the three readings: switching the configured layer on or off causes
    // one although the sampler already had a layer.
    EXPECT_EQ(layerSearches(), 3u);
}

// Layer names of any length are matched in linear time: a configured name of
// 40,000 characters once overflowed the stack of a backtracking matcher.
TEST_F(FpsSampler, LongLayerNamesAreMatchedWithoutBacktracking)
{
    const std::string huge = std::string(40000, 'a') + "(" + std::string(20000, '/') + "#";
    EXPECT_EQ(layerOfLine(huge), std::string(20000, '/') + "#");
    EXPECT_EQ(packageOfLayer(std::string(40000, 'a') + ".b.c/d"), std::string(40000, 'a') + ".b.c");
    EXPECT_EQ(packageOfLayer(std::string(40000, '.')), "");

    fps.configuredLayerFlag = true;
    fps.configuredLayer = std::string(40000, 'x') + ".y.z/" + std::string(1000, '#');
    fps.calculateFPS();
    EXPECT_EQ(fps.package, std::string(40000, 'x') + ".y.z");
}

// The matchers give what the patterns "(.*)\\((.*/.*#[0-9]*)" (second group)
// and "([A-Za-z0-9]*\\.[A-Za-z0-9]*\\.[A-Za-z0-9]*)/" (first group) find.
TEST(LayerMatchers, AgreeWithThePatternsOnShortTexts)
{
    const std::regex layerPattern("(.*)\\((.*/.*#[0-9]*)");
    const std::regex packagePattern("([A-Za-z0-9]*\\.[A-Za-z0-9]*\\.[A-Za-z0-9]*)/");
    // The characters the patterns react to, with a letter, a digit, a space and a carriage return,
    // which the dot of std::regex does not match.
    const char alphabet[] = "(/#.)a1 \r";
    // The fixed seed gives the same 20,000 texts in each run, so a mismatch can be repeated.
    std::mt19937 random(1234);
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 14, ' ');
        for (char &c : text)
            c = alphabet[random() % (sizeof alphabet - 1)];
        std::smatch found;
        EXPECT_EQ(layerOfLine(text), std::regex_search(text, found, layerPattern) ? found[2].str() : "") << text;
        // The leftmost match wins and a name part holds no dot, so a longer name keeps its last
        // three parts: a.b.c.d/ gives b.c.d. Parts may be empty: ../ gives the two dots.
        EXPECT_EQ(packageOfLayer(text), std::regex_search(text, found, packagePattern) ? found[1].str() : "") << text;
    }
    EXPECT_EQ(layerOfLine("  - Output Layer 0xb4 (com.example.game/com.example.game.MainActivity#0)"),
              appLayer);
    EXPECT_EQ(packageOfLayer(appLayer), "com.example.game");
}

// SurfaceFlinger does not answer: each reading fails at the collection's
// deadline, the values stay, and the next reading after it answers again counts.
TEST_F(FpsSampler, AHeldSurfaceFlingerCostsTheReadingsUpToTheDeadline)
{
    CapturedLog log;
    showFrames(frames(0, 100));
    fps.calculateFPS();
    ASSERT_EQ(fps.fps, 6000);
    phone.write("/.sim/surfaceflinger/hold", "");
    fps.layer.clear(); // the layer is looked up again
    {
        // Applies to tools started while it is in scope, so the block must close before the
        // reading that is expected to succeed.
        const ToolDeadline deadline(ToolDeadline::Clock::now() + std::chrono::milliseconds(700));
        fps.collect();
    }
    EXPECT_EQ(fps.fps, 6000);
    EXPECT_TRUE(log.contains("[LOG_ERROR]dumpsys SurfaceFlinger killed: no end within its deadline\n")) << log.text();
    phone.remove("/.sim/surfaceflinger/hold");
    // The failed readings left frame 99 as the last one counted, so 100 to 159 are new: 60 frames
    // in one second.
    showFrames(frames(0, 160));
    fps.calculateFPS();
    EXPECT_EQ(fps.layer, appLayer);
    EXPECT_EQ(fps.fps, 6000);
    EXPECT_TRUE(log.contains("[LOG_INFO]dumpsys SurfaceFlinger ended in time again after ")) << log.text();
}

TEST_F(FpsSampler, Json)
{
    // A new sampler has no frame times, and its empty list is written as null; a part that is
    // switched off is left out altogether.
    EXPECT_EQ(compact(fps.toJson()), R"({"fps":0,"frame":null})");
    fps.frameTimes = {1667, 1668};
    fps.fps = 5987;
    fps.fpsSwitch = false;
    EXPECT_EQ(fps.toJson()["frame"].size(), 2u);
    EXPECT_FALSE(fps.toJson().isMember("fps"));
    fps.frameSwitch = false;
    EXPECT_TRUE(fps.toJson().isNull());
}

} // namespace
