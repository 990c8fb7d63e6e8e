#!/usr/bin/python3
"""End to end: readings that stall on the phone. A slow SurfaceFlinger, one
that never answers, and a FIFO in place of a kernel file: sampling goes on as
fast as the phone allows, and ORDER_CLOSE still ends the service at once."""

import os
import secrets
import time
import unittest

from phone_session import Peer, make_phone, parse_arguments, run_phone, run_tests, service_pids, service_start, \
    start_ticker, wait_until

ARGS = None


def order(code, token, load=False):
    return {"BAT": {"bat": True}, "CPU": {"freq": True, "load": load}, "FPS": {"frame": False}, "OPERATE": {},
            "ORDER": code, "THERM": {"therm": True, "zone": False}, "TOKEN": token}


class Stalls(unittest.TestCase):
    def setUp(self):
        self.root = make_phone(self, ARGS.phone, ARGS.service)
        self.token = secrets.token_hex(16)
        self.log = os.path.join(self.root, "sdcard", "Quor", "Debug", "QuorLog.txt")

    def sim(self, name):
        return os.path.join(self.root, ".sim", "surfaceflinger", name)

    def start_sampling(self, load=False):
        run_phone(ARGS.phone, *service_start(self.root, self.token))
        peer = Peer()
        self.addCleanup(peer.close)
        peer.send(order(1, self.token, load))
        return peer

    def service_pids(self):
        return service_pids(ARGS.phone, self.root)

    def read_log(self):
        with open(self.log) as f:
            return f.read()

    def assert_close_ends_the_service_within(self, peer, seconds):
        self.assertTrue(self.service_pids())
        peer.send(order(0, self.token))
        sent = time.monotonic()
        self.assertTrue(wait_until(lambda: not self.service_pids(), timeout=30), "close ends the service")
        took = time.monotonic() - sent
        print("ORDER_CLOSE ended the service in %.2f s" % took)
        self.assertLess(took, seconds)
        self.assertIn("Session closed.", self.read_log())

    def test_a_collection_just_over_a_second_keeps_the_rate(self):
        # Each of the two latency readings waits; with the half-second gap
        # between them a collection takes about 1.1 s. The screen moves, so
        # that the layer is not looked up at every reading.
        start_ticker(self, ARGS.phone, self.root)
        with open(self.sim("delay"), "w") as f:
            f.write("0.27\n")
        peer = self.start_sampling()
        self.assertIsNotNone(peer.sample(timeout=30))
        began = time.monotonic()
        count = 0
        while time.monotonic() - began < 40:
            if peer.message(timeout=5) is not None:
                count += 1
        rate = count / (time.monotonic() - began)
        print("%d samples in 40 s: %.2f a second" % (count, rate))
        self.assertGreaterEqual(rate, 0.85)

    def test_a_surfaceflinger_that_never_answers(self):
        open(self.sim("hold"), "w").close()
        peer = self.start_sampling()
        for _ in range(3):
            self.assertIsNotNone(peer.sample(timeout=30), "samples go on, each after the collection's deadline")
        self.assertIn("[LOG_ERROR]dumpsys SurfaceFlinger killed: no end within its deadline\n", self.read_log())
        self.assert_close_ends_the_service_within(peer, 3)

    def test_a_fifo_in_place_of_proc_stat(self):
        stat = os.path.join(self.root, "proc", "stat")
        os.unlink(stat)
        os.mkfifo(stat)
        peer = self.start_sampling(load=True)
        for _ in range(3):
            self.assertIsNotNone(peer.sample(timeout=30), "samples go on without the CPU load")
        self.assertIn("[LOG_ERROR]Failed to open /proc/stat\n", self.read_log())
        self.assert_close_ends_the_service_within(peer, 3)


if __name__ == "__main__":
    ARGS, REST = parse_arguments()
    run_tests(REST)
