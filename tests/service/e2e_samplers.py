#!/usr/bin/python3
"""End to end: every sampler of the real QuorService in simulated phones of
each profile, their numbers moving, read over TCP as the desktop client
reads them. Runs in a network namespace of its own."""

import json
import os
import unittest

from phone_session import Peer, make_phone, parse_arguments, run_phone, run_tests, start_ticker

ARGS = None
EVERYTHING = {"BAT": {"bat": True}, "CPU": {"freq": True, "load": True}, "DDR": {"ddr": True},
              "FPS": {"frame": True}, "GPU": {"freq": True, "load": True}, "MEMORY": {"mem": True},
              "OPERATE": {}, "ORDER": 1, "THERM": {"therm": True, "zone": True}}
NOTHING_BUT_CPU = {"BAT": {"bat": False}, "CPU": {"freq": True, "load": False}, "DDR": {"ddr": False},
                   "FPS": {"frame": False, "fps": False}, "GPU": {"freq": False, "load": False},
                   "MEMORY": {"mem": False}, "OPERATE": {}, "ORDER": 1, "THERM": {"therm": False, "zone": False}}


class Phone(unittest.TestCase):
    """One phone per test, its ticker running, the service inside it."""

    profile = "qcom"
    create_options = ()
    uid = None

    def setUp(self):
        self.root = make_phone(self, ARGS.phone, ARGS.service, self.profile, self.create_options)
        start_ticker(self, ARGS.phone, self.root)
        uid = ["--uid", str(self.uid)] if self.uid is not None else []
        self.phone("run", self.root, *uid, "--", "./data/local/tmp/QuorService")
        self.peer = Peer()
        self.addCleanup(self.peer.close)

    def phone(self, *args):
        run_phone(ARGS.phone, *args)

    def samples(self, body, count):
        self.peer.send(body)
        return [self.peer.sample() for _ in range(count)]

    def log(self):
        with open(os.path.join(self.root, "sdcard", "Quor", "Debug", "QuorLog.txt")) as f:
            return f.read()

    def check_time(self, sample):
        self.assertRegex(sample["TIME"], r"^\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2}$")

    def check_cpu(self, group, policies):
        """Clocks in kHz from the policy's steps, loads in percent."""
        self.assertEqual(group["count"], len(policies))
        for cpu, clocks in enumerate(policies):
            core = group["cpu%d" % cpu]
            self.assertEqual(core["Online"], 1)
            self.assertIn(core["Freq"], clocks, "cpu%d" % cpu)
            self.assertTrue(0 <= core["Load"] <= 100, core)
        self.assertTrue(0 <= group["totalcpu"] <= 100)

    def check_fps(self, group):
        """About 60 frames per second × 100; frame times in 10 µs, about 16.67 ms."""
        self.assertTrue(5000 <= group["fps"] <= 6100, group["fps"])
        self.assertEqual(len(group["frame"]), group["fps"] // 100)
        for frame in group["frame"]:
            self.assertIn(frame, (1666, 3333))

    def check_memory(self, group):
        """The sampled app's figures in kB."""
        self.assertEqual(group["Name"], "com.example.gam")
        self.assertEqual((group["VmPeak"], group["VmSize"], group["VmHWM"], group["VmSwap"]),
                         (17302548, 17283000, 420016, 10240))
        self.assertTrue(392300 <= group["VmRSS"] <= 432300, group["VmRSS"])

    def check_battery(self, group, sign):
        """Current in mA from microamperes, signed by the charging status; voltage in mV."""
        self.assertTrue(300 <= sign * group["i"] <= 900, group["i"])
        self.assertTrue(3700 <= group["u"] <= 4300, group["u"])

    def check_zones(self, zone, types):
        self.assertEqual(zone["count"], len(types) + 2)
        listed = [zone["zone%d" % i]["type"] for i in range(zone["count"])]
        self.assertEqual(listed[:2], ["board_sensor_temp", "board_sensor_second_temp"])
        self.assertEqual(sorted(listed[2:]), sorted(types))
        return {zone["zone%d" % i]["type"]: zone["zone%d" % i]["temp"] for i in range(zone["count"])}

    def assert_moving(self, samples, *paths):
        """With the ticker running, readings change from sample to sample."""
        def value(sample, path):
            for key in path:
                sample = sample[key]
            return sample
        moved = [path for path in paths if len({json.dumps(value(s, path)) for s in samples}) > 1]
        self.assertTrue(moved, "nothing moved in %s" % (paths,))


QCOM_POLICIES = [[300000, 1094400, 1804800]] * 4 + [[710400, 1766400, 2419200]] * 3 + [[844800, 2035200, 2841600]]
MTK_POLICIES = [[500000, 1400000, 2000000]] * 4 + [[774000, 2000000, 2600000]] * 3 + [[774000, 2200000, 3000000]]


class Qualcomm(Phone):
    profile = "qcom"

    def test_every_group_with_its_units(self):
        samples = self.samples(EVERYTHING, 3)
        for sample in samples:
            self.check_time(sample)
            self.check_battery(sample["BAT"], -1)  # charging
            self.check_cpu(sample["CPU"], QCOM_POLICIES)
            self.assertIn(sample["DDR"]["freq"], (547200, 1017600, 1555200, 2092800, 3196800))
            self.check_fps(sample["FPS"])
            self.assertIn(sample["GPU"]["freq"], (257000, 390000, 585000, 738000))
            self.assertTrue(5 <= sample["GPU"]["load"] <= 95)
            self.check_memory(sample["MEMORY"])
            therm = sample["THERM"]
            temps = self.check_zones(therm["ZONE"], ["battery", "cpu-0-0-usr", "cpu-1-0-usr", "gpuss-0-usr",
                                                     "xo-therm-usr"])
            self.assertEqual(therm["bTemp"], temps["battery"])
            self.assertEqual(therm["vTemp"], temps["board_sensor_temp"])
            self.assertTrue(30000 <= therm["bTemp"] <= 32000 and 32700 <= therm["vTemp"] <= 34300, therm)
            self.assertEqual(therm["scene"], "TGame")
        self.assert_moving(samples, ("CPU", "totalcpu"), ("BAT", "i"), ("THERM", "bTemp"))
        self.assert_moving(samples, ("GPU", "freq"), ("GPU", "load"), ("DDR", "freq"))
        log = self.log()
        self.assertIn("[LOG_INFO]CPU perform: qcom\n", log)
        self.assertIn("[LOG_INFO]product brand: Xiaomi,1\n", log)
        self.assertIn("[LOG_INFO]Run as root\n", log)

    def test_switched_off_groups_are_null(self):
        sample = self.samples(NOTHING_BUT_CPU, 2)[-1]
        for group in ("BAT", "DDR", "FPS", "GPU", "MEMORY", "THERM"):
            self.assertIsNone(sample[group], group)
        self.assertEqual(sorted(sample["CPU"]["cpu0"]), ["Freq", "Online"])


class MediaTek(Phone):
    profile = "mtk"

    def test_every_group_with_its_units(self):
        samples = self.samples(EVERYTHING, 3)
        for sample in samples:
            self.check_time(sample)
            self.check_battery(sample["BAT"], -1)  # charging; OPPO signs "not charging" only positive
            self.check_cpu(sample["CPU"], MTK_POLICIES)
            self.assertIn(sample["DDR"]["freq"], (800000, 1600000, 2133000, 3200000))
            self.check_fps(sample["FPS"])
            self.assertIn(sample["GPU"]["freq"], (390000, 580000, 850000))
            self.assertTrue(5 <= sample["GPU"]["load"] <= 95)
            self.check_memory(sample["MEMORY"])
            therm = sample["THERM"]
            temps = self.check_zones(therm["ZONE"], ["mtktsbattery", "mtktscpu", "mtktsAP", "mtktspmic", "battery"])
            self.assertEqual(therm["bTemp"], temps["battery"])
            self.assertEqual(sorted(therm), ["ZONE", "bTemp"], "no board sensor or scene for OPPO")
        self.assert_moving(samples, ("GPU", "freq"), ("GPU", "load"), ("DDR", "freq"))
        self.assertIn("[LOG_INFO]CPU perform: mt6893\n", self.log())


class Kirin(Phone):
    profile = "generic"

    def test_no_gpu_ddr_or_thermal_readings(self):
        sample = self.samples(EVERYTHING, 2)[-1]
        self.assertEqual(sample["GPU"], {"freq": 0, "load": 0})
        self.assertEqual(sample["DDR"], {"freq": 0})
        self.assertEqual(sample["THERM"], {"ZONE": {"count": 0}, "bTemp": 0})
        self.check_cpu(sample["CPU"], [[455000, 1170000, 1794000]] * 4)
        self.check_battery(sample["BAT"], -1)
        self.check_fps(sample["FPS"])
        self.check_memory(sample["MEMORY"])


class WithoutRoot(Phone):
    profile = "qcom"
    create_options = ("--no-root",)
    uid = 2000

    def test_no_gpu_or_ddr_as_the_shell_user(self):
        sample = self.samples(EVERYTHING, 2)[-1]
        self.assertEqual(sample["GPU"], {"freq": 0, "load": 0})
        self.assertEqual(sample["DDR"], {"freq": 0})
        self.check_cpu(sample["CPU"], QCOM_POLICIES)
        self.check_battery(sample["BAT"], -1)
        self.check_fps(sample["FPS"])
        self.assertEqual(sample["THERM"]["scene"], "TGame")
        self.assertIn("[LOG_INFO]Not Run as root\n", self.log())


def main():
    global ARGS
    ARGS, rest = parse_arguments()
    run_tests(rest)


if __name__ == "__main__":
    main()
