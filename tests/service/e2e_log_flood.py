#!/usr/bin/python3
"""End to end: peers without the token that send their bytes one at a time,
for a minute beside a silent sampling client and for a minute with no client
at all. Each minute adds little to the session log, which keeps the client's
own lines."""

import os
import time
import unittest

from phone_session import Peer, count_samples, parse_arguments, run_tests, sampling_order, single_byte_drippers, \
    started_service_phone

ARGS = None
# The service hears newcomers once its client has been silent this long.
SILENCE_LIMIT = 30
MINUTE = 60
BOUND = 64 * 1024


class LogFlood(unittest.TestCase):
    def setUp(self):
        self.root, self.token, self.log = started_service_phone(self, ARGS)

    def log_bytes(self):
        """The log's size, with the lines a size cut moved to the previous file."""
        return sum(os.path.getsize(path) for path in (self.log, self.log + ".1") if os.path.exists(path))

    def read_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def test_sixteen_single_byte_drippers_add_under_64_kib_a_minute(self):
        client = Peer()
        self.addCleanup(client.close)
        client.send(sampling_order(1, self.token))
        self.assertIsNotNone(client.sample(timeout=30))
        count_samples(client, SILENCE_LIMIT + 1)  # silent, as the desktop client is while it samples
        before = self.log_bytes()
        samples = count_samples(client, MINUTE, single_byte_drippers)
        beside_client = self.log_bytes() - before

        client.send(sampling_order(3, self.token))
        self.assertTrue(client.closed_by_service(), "the client's stop is carried out")
        before = self.log_bytes()
        single_byte_drippers(time.monotonic() + MINUTE)
        alone = self.log_bytes() - before
        print("log growth in a minute of 16 single-byte drippers: %d bytes beside a silent client "
              "(%d samples), %d bytes without a client" % (beside_client, samples, alone))

        self.assertLess(beside_client, BOUND)
        self.assertLess(alone, BOUND)
        self.assertGreater(samples, 0, "the client keeps its samples")
        log = self.read_log()
        for line in ("[LOG_INFO]ORDER_SAMPLE\n", "[LOG_INFO]ORDER_STOP\n", "[LOG_ERROR]closed connection from 127.0.0.1: "):
            self.assertIn(line, log)


if __name__ == "__main__":
    ARGS, REST = parse_arguments()
    run_tests(REST)
