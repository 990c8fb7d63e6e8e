#!/usr/bin/python3
"""End to end: the real QuorService in a simulated phone, driven over TCP
the way the desktop client drives it. Runs in a network namespace of its
own, so port 4396 never collides with anything else."""

import json
import os
import secrets
import shutil
import subprocess
import sys
import time
import unittest

from phone_session import (GROUPS, SEPARATOR, Peer, connect_to_service, make_phone, order_message, parse_arguments,
                           phone_pids, run_phone, run_tests, service_start, wait_until)

ARGS = None


def stamp(seconds):
    """A sample's TIME for a moment: its local time to the second."""
    return time.strftime("%Y-%m-%d_%H:%M:%S", time.localtime(seconds))


def order(code, token, **groups):
    """The client's command: every group, the ticked switches on."""
    body = {"BAT": {"bat": True}, "CPU": {"freq": True, "load": False}, "DDR": {"ddr": False},
            "FPS": {"frame": False}, "GPU": {"freq": False, "load": False}, "MEMORY": {"mem": False},
            "OPERATE": {}, "ORDER": code, "THERM": {"therm": True, "zone": False}}
    body.update(groups)
    if token is not None:
        body["TOKEN"] = token
    return body


class ServiceInPhone(unittest.TestCase):
    def setUp(self):
        self.root = make_phone(self, ARGS.phone, ARGS.service)
        self.token = secrets.token_hex(16)
        self.log = os.path.join(self.root, "sdcard", "Quor", "Debug", "QuorLog.txt")
        self.taps = os.path.join(self.root, ".sim", "calls", "input.log")

    def phone(self, *args):
        run_phone(ARGS.phone, *args)

    def start_service(self):
        self.phone(*service_start(self.root, self.token))
        self.assertTrue(self.service_pids(), "the daemon runs on after its start command ended")

    def service_pids(self):
        sys.path.insert(0, os.path.dirname(ARGS.phone))
        import simphone
        return simphone.processes_in_root(self.root)

    def tapped(self):
        with open(self.taps, "rb") as f:
            return [line.rstrip(b"\n").rstrip(b"\0").replace(b"\0", b" ").decode() for line in f]

    def wait_until(self, condition, timeout=10):
        return wait_until(condition, timeout)

    def check_sample(self, text):
        self.assertIsNotNone(text, "a sample arrives")
        self.assertTrue(text.endswith(SEPARATOR))
        body = text[:-len(SEPARATOR)]
        sample = json.loads(body)
        self.assertEqual(body.decode(), json.dumps(sample, separators=(",", ":"), sort_keys=True),
                         "compact, members in key order")
        self.assertEqual(list(sample), GROUPS + ["TIME"])
        self.assertRegex(sample["TIME"], r"^\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2}$")
        # Switched off in every command here: these groups stay null.
        for group in ("DDR", "GPU", "MEMORY"):
            self.assertIsNone(sample[group], group)
        cpu = sample["CPU"]
        self.assertEqual(list(cpu), ["count"] + sorted("cpu%d" % i for i in range(cpu["count"])))
        self.assertEqual(cpu["count"], 8, "the qcom phone's CPUs")
        self.assertEqual(list(sample["BAT"]), ["i", "u"])
        self.assertEqual(list(sample["FPS"]), ["fps"], "frame times are off")
        self.assertIn("bTemp", sample["THERM"])
        return sample

    def test_session(self):
        self.start_service()
        peer = Peer()
        peer.send(order(1, self.token))
        first = self.check_sample(peer.message())
        second = self.check_sample(peer.message())
        self.assertLessEqual(first["TIME"], second["TIME"], "samples come in the order they were collected")

        peer.send(order(2, self.token))
        self.assertTrue(self.wait_until(lambda: "[LOG_INFO]ORDER_PAUSE\n" in self.read_log()))
        paused_at = stamp(time.time())
        # Whatever still arrives was collected before the pause.
        while True:
            late = peer.message(timeout=2.5)
            if late is None:
                break
            self.assertLessEqual(self.check_sample(late)["TIME"], paused_at)

        peer.send(order(1, self.token))
        self.check_sample(peer.message())

        peer.send(order(3, self.token))
        self.assertTrue(peer.closed_by_service(), "stop closes the connection")
        peer.close()

        peer = Peer()
        peer.send(order(5, self.token, OPERATE={"type": 1, "x": 540, "y": 1170.5}))
        self.assertTrue(self.wait_until(lambda: "tap 540.000000 1170.500000" in self.tapped()))

        # Two commands in one write: both take effect.
        peer.send_raw(order_message(order(5, self.token, OPERATE={"type": 1, "x": 1, "y": 2}))
                      + order_message(order(3, self.token)))
        self.assertTrue(peer.closed_by_service())
        self.assertIn("tap 1.000000 2.000000", self.tapped())
        peer.close()

        for token in ("0" * 32, None):
            peer = Peer()
            peer.send(order(5, token, OPERATE={"type": 1, "x": 7, "y": 7}))
            self.assertTrue(peer.closed_by_service(), "refused: the service closes the connection")
            peer.close()
        self.assertNotIn("tap 7.000000 7.000000", self.tapped())

        peer = Peer()
        peer.send(order(0, self.token))
        self.assertTrue(self.wait_until(lambda: not self.service_pids()), "close ends the process")
        peer.close()

        with open(self.log) as f:
            log = f.read()
        self.assertTrue(log.startswith("=" * 50 + "\nQuorService\n" + "=" * 50 + "\n\n\n"))
        self.assertRegex(log, r"\] Session closed\.\n\n$")
        self.assertIn("[LOG_ERROR]refused command from 127.0.0.1: wrong or missing token", log)
        self.assertNotIn(self.token, log)

    def read_log(self):
        with open(self.log) as f:
            return f.read()

    def surfaceflinger_calls(self):
        with open(os.path.join(self.root, ".sim", "calls", "dumpsys.log"), "rb") as f:
            return sum(line.startswith(b"SurfaceFlinger\0") for line in f)

    def test_commands_apply_while_a_collection_waits(self):
        """SurfaceFlinger does not answer: the collection waits, commands do not."""
        hold = os.path.join(self.root, ".sim", "surfaceflinger", "hold")
        open(hold, "w").close()
        self.start_service()
        peer = Peer()
        peer.send(order(1, self.token))
        self.assertTrue(self.wait_until(lambda: self.surfaceflinger_calls() > 0, timeout=30),
                        "a collection asks SurfaceFlinger")
        peer.send(order(2, self.token))
        self.assertTrue(self.wait_until(lambda: "[LOG_INFO]ORDER_PAUSE\n" in self.read_log()), self.read_log())
        self.assertEqual(self.surfaceflinger_calls(), 1, "the collection still waits")
        os.unlink(hold)

        resumed_at = stamp(time.time())
        peer.send(order(1, self.token))
        self.assertGreaterEqual(self.check_sample(peer.message())["TIME"], resumed_at,
                                "the collection the pause cut short sends nothing")
        peer.send(order(0, self.token))
        self.assertTrue(self.wait_until(lambda: not self.service_pids()))
        peer.close()

    def sleeping_children(self):
        """The tools' children left in the background: sleep processes in the phone."""
        return phone_pids(ARGS.phone, self.root, "sleep")

    def test_nothing_the_tools_leave_in_the_background_outlives_them(self):
        """dumpsys and input leave a child holding their output: the
        readings, read to their end on the still screen, end with the tool,
        and no child outlives its collection, its tap or the service."""
        open(os.path.join(self.root, ".sim", "background-child"), "w").close()
        self.start_service()
        peer = Peer()
        self.addCleanup(peer.close)
        peer.send(order(1, self.token))
        for _ in range(8):
            self.check_sample(peer.message(timeout=30))
        self.assertNotIn("killed: no end within its deadline", self.read_log())
        peer.send(order(2, self.token))
        self.assertTrue(self.wait_until(lambda: not self.sleeping_children()),
                        "%d children left after the collections" % len(self.sleeping_children()))

        for x in (10, 20, 30):
            peer.send(order(5, self.token, OPERATE={"type": 1, "x": x, "y": 5}))
        self.assertTrue(self.wait_until(lambda: "tap 30.000000 5.000000" in self.tapped()))
        self.assertTrue(self.wait_until(lambda: not self.sleeping_children()),
                        "%d children left after the taps" % len(self.sleeping_children()))

        peer.send(order(1, self.token))
        self.check_sample(peer.message(timeout=30))
        peer.send(order(0, self.token))
        self.assertTrue(self.wait_until(lambda: not self.service_pids(), timeout=30),
                        "left in the phone after ORDER_CLOSE: %s" % self.service_pids())

    def test_killall_ends_only_this_phones_service(self):
        outside = os.path.join(os.path.dirname(self.root), "QuorService")
        shutil.copy("/bin/sleep", outside)
        bystander = subprocess.Popen([outside, "300"])
        self.addCleanup(bystander.wait)
        self.addCleanup(bystander.kill)
        self.start_service()
        self.phone("run", self.root, "--uid", "2000", "--", "killall", "QuorService")
        self.assertTrue(self.wait_until(lambda: not self.service_pids()), "the phone's service ended")
        self.assertIsNone(bystander.poll(), "a process of the same name outside the phone runs on")

    def test_without_token_only_loopback_peers(self):
        subprocess.run(["ip", "addr", "add", "10.44.0.1/32", "dev", "lo"], check=True)
        self.phone("run", self.root, "--uid", "2000", "--", "./data/local/tmp/QuorService")
        outsider = connect_to_service("10.44.0.1", source=("10.44.0.1", 0))
        outsider.settimeout(10)
        try:
            outsider.sendall(order_message(order(5, None, OPERATE={"type": 1, "x": 3, "y": 3})))
            self.assertEqual(outsider.recv(100), b"", "a peer that is not loopback is turned away")
        except ConnectionResetError:
            pass  # turned away before the command arrived
        finally:
            outsider.close()
        peer = Peer()
        peer.send(order(5, None, OPERATE={"type": 1, "x": 4, "y": 4}))
        self.assertTrue(self.wait_until(lambda: "tap 4.000000 4.000000" in self.tapped()))
        self.assertNotIn("tap 3.000000 3.000000", self.tapped())
        peer.send(order(0, None))
        self.assertTrue(self.wait_until(lambda: not self.service_pids()))
        peer.close()


def main():
    global ARGS
    ARGS, rest = parse_arguments()
    run_tests(rest)


if __name__ == "__main__":
    main()
