#!/usr/bin/python3
"""End to end: the real QuorService in a simulated phone, driven over TCP
the way the desktop client drives it. Runs in a network namespace of its
own, so port 4396 never collides with anything else."""

import argparse
import json
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PORT = 4396
SEPARATOR = b"\n "
GROUPS = ["BAT", "CPU", "DDR", "FPS", "GPU", "MEMORY", "THERM"]


def enter_own_network_namespace():
    if os.environ.get("QUOR_E2E_NETNS") != "1":
        os.environ["QUOR_E2E_NETNS"] = "1"
        unshare = ["unshare", "--net"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
        os.execvp("unshare", unshare + [sys.executable] + sys.argv)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def order(code, token, **groups):
    """An OrderMessage as the client writes it: every group, white space
    collapsed, members in key order."""
    body = {"BAT": {"bat": True}, "CPU": {"freq": True, "load": False}, "DDR": {"ddr": False},
            "FPS": {"frame": False}, "GPU": {"freq": False, "load": False}, "MEMORY": {"mem": False},
            "OPERATE": {}, "ORDER": code, "THERM": {"therm": True, "zone": False}}
    body.update(groups)
    if token is not None:
        body["TOKEN"] = token
    return re.sub(r"\s+", " ", json.dumps(body, indent=4, sort_keys=True)).strip().encode("latin-1")


class Peer:
    def __init__(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def message(self, timeout=10):
        """The next SampleMessage (its text with the separator), or None on silence."""
        deadline = time.monotonic() + timeout
        while SEPARATOR not in self.buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            self.sock.settimeout(remaining)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not data:
                raise EOFError("service closed the connection")
            self.buffer += data
        end = self.buffer.index(SEPARATOR) + len(SEPARATOR)
        text, self.buffer = self.buffer[:end], self.buffer[end:]
        return text

    def closed_by_service(self, timeout=10):
        self.sock.settimeout(timeout)
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    return True
        except OSError:
            return False

    def close(self):
        self.sock.close()


class ServiceInPhone(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quor-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        os.environ["QUOR_SIM_HOME"] = os.path.join(self.tmp, "home")
        self.root = os.path.join(self.tmp, "phone")
        self.phone("create", self.root, "--profile", "qcom", "--service", ARGS.service)
        self.addCleanup(self.phone, "stop", self.root)
        installed = os.path.join(self.root, "data", "local", "tmp", "QuorService")
        shutil.copy(ARGS.service, installed)
        os.chmod(installed, 0o755)
        self.token = secrets.token_hex(16)
        self.log = os.path.join(self.root, "sdcard", "Quor", "Debug", "QuorLog.txt")
        self.taps = os.path.join(self.root, ".sim", "calls", "input.log")

    def phone(self, *args):
        subprocess.run([ARGS.phone] + list(args), check=True, stdout=subprocess.DEVNULL)

    def start_service(self):
        # As adb shell does it: the shell user, from "/", the token in front.
        self.phone("run", self.root, "--uid", "2000", "--", "sh", "-c",
                   "QUOR_TOKEN=%s ./data/local/tmp/QuorService" % self.token)
        self.assertTrue(self.service_pids(), "the daemon runs on after its start command ended")

    def service_pids(self):
        sys.path.insert(0, os.path.dirname(ARGS.phone))
        import simphone
        return simphone.processes_in_root(self.root)

    def tapped(self):
        with open(self.taps, "rb") as f:
            return [line.rstrip(b"\n").rstrip(b"\0").replace(b"\0", b" ").decode() for line in f]

    def wait_until(self, condition, timeout=10):
        deadline = time.monotonic() + timeout
        while not condition() and time.monotonic() < deadline:
            time.sleep(0.05)
        return condition()

    def check_sample(self, text):
        self.assertTrue(text.endswith(SEPARATOR))
        body = text[:-len(SEPARATOR)]
        self.assertNotIn(b" ", body.replace(b'" "', b""), "compact JSON")
        sample = json.loads(body)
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
        first = peer.message()
        self.assertIsNotNone(first, "a sample about a second after the start")
        arrived = time.monotonic()
        self.check_sample(first)
        second = peer.message()
        self.assertIsNotNone(second)
        self.assertTrue(0.5 < time.monotonic() - arrived < 3, "samples come about a second apart")
        self.check_sample(second)

        peer.send(order(2, self.token))
        # A collection under way when the pause came still ends in a sample.
        late = 0
        while peer.message(timeout=1.5) is not None:
            late += 1
        self.assertLessEqual(late, 1)
        self.assertIsNone(peer.message(timeout=2.5), "paused: silence")

        peer.send(order(1, self.token))
        self.check_sample(peer.message())

        peer.send(order(3, self.token))
        self.assertTrue(peer.closed_by_service(), "stop closes the connection")
        peer.close()

        peer = Peer()
        peer.send(order(5, self.token, OPERATE={"type": 1, "x": 540, "y": 1170.5}))
        self.assertTrue(self.wait_until(lambda: "tap 540.000000 1170.500000" in self.tapped()))

        # Two commands in one write: both take effect.
        peer.send(order(5, self.token, OPERATE={"type": 1, "x": 1, "y": 2}) + order(3, self.token))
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

    def test_without_token_only_loopback_peers(self):
        subprocess.run(["ip", "addr", "add", "10.44.0.1/32", "dev", "lo"], check=True)
        self.phone("run", self.root, "--uid", "2000", "--", "./data/local/tmp/QuorService")
        outsider = socket.socket()
        outsider.bind(("10.44.0.1", 0))
        outsider.settimeout(10)
        outsider.connect(("10.44.0.1", PORT))
        try:
            outsider.sendall(order(5, None, OPERATE={"type": 1, "x": 3, "y": 3}))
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
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--phone", required=True)
    ARGS, rest = parser.parse_known_args()
    enter_own_network_namespace()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
