/*
 * Runs BatteryInfo and BinderClient against a simulated phone: a test writes the battery files and
 * the dumpsys reply through PhoneFixture, samples, and compares the fields, the recorded dumpsys
 * calls or the captured log. Calling updateCurrent() alone checks sign and unit of the current,
 * while collect() also brings in capacity and voltage. Some state outlives a sample, namely the
 * divisor within an object and the last capacity across copies, so the order of the readings
 * matters.
 */
#include "phone_fixture.h"

namespace {

const char *const currentNow = "/sys/class/power_supply/battery/current_now";
const char *const statusFile = "/sys/class/power_supply/battery/status";
const char *const capacityFile = "/sys/class/power_supply/battery/capacity";

class BatterySampler : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running without a simulated phone.
    void SetUp() override { ASSERT_TRUE(phone.created); }

    void reads(int64_t current, const char *status) const
    {
        phone.write(currentNow, std::to_string(current) + "\n");
        phone.write(statusFile, std::string(status) + "\n");
    }

    PhoneFixture phone{"qcom"};
};

TEST_F(BatterySampler, CurrentSignedByTheChargingStatus)
{
    // With brandOther the sign of the raw value does not count: -350000 gives -350 when charging
    // and 350 when discharging. With brandOnePlus the same raw value gives -350 when discharging
    // and 350 when not charging.
    const struct {
        int brand;
        int64_t raw;
        const char *status;
        int current;
    } cases[] = {
        {brandOther, -350000, "Charging", -350},
        {brandOther, -350000, "Discharging", 350},
        {brandOther, 350000, "Not charging", -350},
        {brandXiaomi, 350000, "Full", -350},
        {brandOnePlus, -350000, "Discharging", -350},
        {brandOnePlus, -350000, "Not charging", 350},
        {brandOppo, 350000, "Not charging", 350},
        {brandRealme, 350000, "Charging", -350},
        {brandVivo, 350000, "Unknown", -350},
    };
    for (const auto &c : cases) {
        deviceInfo.brand = c.brand;
        reads(c.raw, c.status);
        // A new object for each case, since the divisor stays set once a large reading has been
        // seen.
        BatteryInfo battery;
        battery.updateCurrent();
        EXPECT_EQ(battery.current, c.current) << c.brand << " " << c.status;
        EXPECT_EQ(battery.divisor, 1000);
    }
}

TEST_F(BatterySampler, MicroampsAreRecognisedByTheFirstLargeReading)
{
    BatteryInfo battery;
    const struct {
        int64_t raw;
        int current;
        // One object takes these in order. 10000 is still passed on unscaled, 12000 sets the
        // divisor to 1000 and gives 12, and from then on 800 is divided as well and gives 0.
        int divisor;
    } readings[] = {{800, 800, 0}, {-10000, 10000, 0}, {12000, 12, 1000}, {800, 0, 1000}};
    for (const auto &r : readings) {
        reads(r.raw, "Discharging");
        battery.updateCurrent();
        EXPECT_EQ(battery.current, r.current) << r.raw;
        EXPECT_EQ(battery.divisor, r.divisor) << r.raw;
    }
    EXPECT_EQ(battery.status, 3);
}

TEST_F(BatterySampler, VoltageOnlyWhenTheCapacityChanged)
{
    BatteryInfo battery;
    const struct {
        const char *capacity;
        const char *dumpsys;
        int voltage;
        // The runs add up over the samples. The second sample repeats 87, so dumpsys is not run
        // and 4100 goes unseen. At 86 the line "Max charging voltage" must not be taken for the
        // voltage, and at 85 the unreadable value leaves 3950 in place.
        size_t runs;
    } samples[] = {
        {"87", "  status: 2\n  voltage: 3987\n  temperature: 312\n", 3987, 1},
        {"87", "  voltage: 4100\n", 3987, 1},
        {"86", "  Max charging voltage: 5000000\n  voltage: 3950\n", 3950, 2},
        {"85", "  voltage: n/a\n", 3950, 3},
        {"84", "  voltage: 3900 and a line longer than sixty-three characters in all\n", 3900, 4},
    };
    for (const auto &s : samples) {
        phone.write(capacityFile, std::string(s.capacity) + "\n");
        phone.write("/.sim/dumpsys/battery", s.dumpsys);
        battery.collect();
        EXPECT_EQ(battery.voltage, s.voltage) << s.capacity;
        EXPECT_EQ(battery.capacity, atoi(s.capacity));
        EXPECT_EQ(phone.calls("dumpsys").size(), s.runs) << s.capacity;
    }
    EXPECT_EQ(phone.calls("dumpsys").back(), "battery");

    BatteryInfo copy = battery;
    copy.collect();
    EXPECT_EQ(phone.calls("dumpsys").size(), 4u) << "the capacity read last is shared by every copy";
    // No current is written in this test, so -512 is what the fixture starts with; 3900 is the
    // voltage of the last sample.
    EXPECT_EQ(compact(battery.toJson()), R"({"i":-512,"u":3900})");
    battery.bat = false;
    EXPECT_TRUE(battery.toJson().isNull());
}

TEST_F(BatterySampler, SwitchedOffReadsNothing)
{
    BatteryInfo battery;
    battery.bat = false;
    battery.collect();
    EXPECT_EQ(battery.capacity, 0);
    EXPECT_TRUE(phone.calls("dumpsys").empty());
}

TEST_F(BatterySampler, WithoutTheServiceEverythingStaysZero)
{
    // The capture has to exist before collect(), which produces the messages checked below.
    CapturedLog log;
    phone.remove("/sys/class/power_supply/battery");
    BatteryInfo battery;
    battery.collect();
    EXPECT_EQ(battery.current, 0);
    EXPECT_EQ(battery.capacity, 0);
    EXPECT_TRUE(phone.calls("dumpsys").empty()) << "capacity 0 equals the one last read";
    EXPECT_TRUE(log.contains("[jni/services/binder/binder_client_class:getBinder:")) << log.text();
    EXPECT_TRUE(log.contains("[LOG_ERROR]service is not found !\n\n"));
}

TEST_F(BatterySampler, MissingPropertiesReadAsZero)
{
    phone.remove(currentNow);
    phone.write(statusFile, "Discharging\n");
    BatteryInfo battery;
    // A value other than 0 shows that the missing file really resets the current.
    battery.current = 77;
    battery.updateCurrent();
    EXPECT_EQ(battery.current, 0);
    EXPECT_EQ(battery.status, 3);
}

TEST(BinderClient, ExceptionInTheReplyIsLoggedAndLeavesTheValue)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    CapturedLog log;
    BinderClient client;
    ASSERT_EQ(client.getBinder("batteryproperties"), 0);
    // The 42 makes it visible that a failed call does not touch the output.
    int64_t value = 42;
    EXPECT_EQ(client.batteryTransact("android.os.ISomethingElse", 1, 2, value), -1);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(log.contains("[LOG_ERROR]transact error!!\n\n")) << log.text();
    // With the right interface name, property 4 is answered with 87, which then serves as the
    // value that the unknown property 9 must leave alone.
    EXPECT_EQ(client.batteryTransact("android.os.IBatteryPropertiesRegistrar", 1, 4, value), 0);
    EXPECT_EQ(value, 87);
    EXPECT_NE(client.batteryTransact("android.os.IBatteryPropertiesRegistrar", 1, 9, value), 0);
    EXPECT_EQ(value, 87) << "an unknown property carries no value";
    EXPECT_EQ(client.getBinder("nothing"), -1);
}

} // namespace
