#!/usr/bin/python3
"""End to end: readings that stall on the phone. A slow SurfaceFlinger, one
that never answers, and a FIFO in place of a kernel file: sampling goes on as
fast as the phone allows, and ORDER_CLOSE still ends the service at once."""

import os
import secrets
import statistics
import threading
import time
import unittest

from phone_session import Peer, make_phone, parse_arguments, run_phone, run_tests, service_pids, service_start, \
    start_ticker, wait_until

ARGS = None
# The service ends a collection's tools after this long (seconds); a close
# waits no longer for the collection under way.
COLLECTION_LIMIT = 2
# Room for a busy machine to end the service and for the test to see it.
MARGIN = 3


def order(code, token, load=False):
    return {"BAT": {"bat": True}, "CPU": {"freq": True, "load": load}, "FPS": {"frame": False}, "OPERATE": {},
            "ORDER": code, "THERM": {"therm": True, "zone": False}, "TOKEN": token}


class LatencyReadings:
    """When each latency reading of SurfaceFlinger began, as the phone's
    dumpsys logs its calls; noted on a thread of its own that looks at the
    log every 10 ms."""

    def __init__(self, log):
        self.log = log
        self.times = []
        self.watching = True
        self.thread = threading.Thread(target=self.watch)
        self.thread.start()

    def watch(self):
        seen = 0
        while True:
            last_pass = not self.watching
            try:
                with open(self.log, "rb") as f:
                    f.seek(seen)
                    data = f.read()
            except FileNotFoundError:
                data = b""
            whole = data[:data.rfind(b"\n") + 1]
            seen += len(whole)
            now = time.monotonic()
            for line in whole.splitlines():
                if line.split(b"\0")[:2] == [b"SurfaceFlinger", b"--latency"]:
                    self.times.append(now)
            if last_pass:
                return
            time.sleep(0.01)

    def first_after(self, moment):
        """The first reading that began after the moment given."""
        return next(began for began in self.times if began > moment)

    def stop(self):
        """Ends the watch once the log as it is now has been read."""
        if self.watching:
            self.watching = False
            self.thread.join()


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
        # between them a collection takes about 1.1 s, longer on a busy
        # machine. The tick that falls due meanwhile starts the next
        # collection right after the sample goes out, not at the following
        # tick: the idle time from a sample to the next collection's first
        # reading stays well under the rest of a period that a lost tick
        # would cost (0.9 s at 1.1 s a collection). Measured against the
        # collections that really ran, so that a slow machine's long ones
        # are no failure. The screen moves, so that the layer is not looked
        # up at every reading: each collection reads the latency twice.
        start_ticker(self, ARGS.phone, self.root)
        with open(self.sim("delay"), "w") as f:
            f.write("0.27\n")
        readings = LatencyReadings(os.path.join(self.root, ".sim", "calls", "dumpsys.log"))
        self.addCleanup(readings.stop)
        peer = self.start_sampling()
        self.assertIsNotNone(peer.sample(timeout=30))
        arrivals = []
        for _ in range(16):
            self.assertIsNotNone(peer.message(timeout=30), "samples go on")
            arrivals.append(time.monotonic())
        readings.stop()
        idle = [readings.first_after(sent) - sent for sent in arrivals[:-1]]
        spacing = [later - sent for sent, later in zip(arrivals, arrivals[1:])]
        print("a sample every %.2f s, the next collection read %.2f s after it (medians of %d)"
              % (statistics.median(spacing), statistics.median(idle), len(idle)))
        self.assertLess(statistics.median(idle), 0.5)

    def test_a_surfaceflinger_that_never_answers(self):
        open(self.sim("hold"), "w").close()
        peer = self.start_sampling()
        for _ in range(3):
            self.assertIsNotNone(peer.sample(timeout=30), "samples go on, each after the collection's deadline")
        self.assertIn("[LOG_ERROR]dumpsys SurfaceFlinger killed: no end within its deadline\n", self.read_log())
        self.assert_close_ends_the_service_within(peer, COLLECTION_LIMIT + MARGIN)

    def test_a_fifo_in_place_of_proc_stat(self):
        stat = os.path.join(self.root, "proc", "stat")
        os.unlink(stat)
        os.mkfifo(stat)
        peer = self.start_sampling(load=True)
        for _ in range(3):
            self.assertIsNotNone(peer.sample(timeout=30), "samples go on without the CPU load")
        self.assertIn("[LOG_ERROR]Failed to open /proc/stat\n", self.read_log())
        self.assert_close_ends_the_service_within(peer, COLLECTION_LIMIT + MARGIN)


if __name__ == "__main__":
    ARGS, REST = parse_arguments()
    run_tests(REST)
