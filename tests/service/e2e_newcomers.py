#!/usr/bin/python3
"""End to end: connections without the token while a client samples. The
client keeps its samples whatever they do; only a newcomer with the token
takes its place."""

import time
import unittest

from phone_session import ConnectFlood, Peer, connect_to_service, count_samples, dripping_peers, idle_peers, \
    parse_arguments, run_tests, sampling_order, started_service_phone

ARGS = None
# The service hears newcomers once its client has been silent this long.
SILENCE_LIMIT = 30


class Newcomers(unittest.TestCase):
    def setUp(self):
        self.root, self.token, self.log = started_service_phone(self, ARGS)

    def read_log(self):
        with open(self.log) as f:
            return f.read()

    def sampling_client(self):
        client = Peer()
        self.addCleanup(client.close)
        client.send(sampling_order(1, self.token))
        self.assertIsNotNone(client.sample(timeout=30))
        return client

    def test_a_silent_client_keeps_its_samples_until_a_newcomer_has_the_token(self):
        client = self.sampling_client()
        count_samples(client, SILENCE_LIMIT + 1)  # silent, as the desktop client is while it samples
        count = count_samples(client, 20, idle_peers)
        print("%d samples in 20 s while an idle peer came every 2 s" % count)
        self.assertGreaterEqual(count, 16)
        self.assertIn("no accepted command within 5 s", self.read_log())

        count = count_samples(client, 10, dripping_peers)
        print("%d samples in 10 s while peers dripped braces" % count)
        self.assertGreaterEqual(count, 8)
        self.assertIn("too many bytes before its first command", self.read_log())

        newcomer = Peer()
        self.addCleanup(newcomer.close)
        newcomer.send(sampling_order(1, self.token))
        self.assertTrue(client.closed_by_service(), "the newcomer with the token takes the client's place")
        self.assertIsNotNone(newcomer.sample(timeout=30))
        self.assertEqual(self.read_log().count(" replaced by a new client\n"), 1)

    def test_a_blob_of_braces_costs_the_next_client_little(self):
        blob = connect_to_service()
        self.addCleanup(blob.close)
        try:
            blob.sendall(b"{" * 65536)
        except OSError:
            pass  # closed by the service before the end
        began = time.monotonic()
        client = Peer()
        self.addCleanup(client.close)
        client.send(sampling_order(3, self.token))
        self.assertTrue(client.closed_by_service(), "served: the stop closes the connection")
        took = time.monotonic() - began
        print("the next client was served %.2f s after the blob" % took)
        self.assertLess(took, 2)

    def test_clients_that_speak_20_ms_after_connecting_are_served_through_a_connect_flood(self):
        connect_to_service().close()  # listening
        served = 0
        with ConnectFlood():
            for _ in range(8):
                client = Peer()
                time.sleep(0.02)
                client.send(sampling_order(3, self.token))
                served += client.closed_by_service(timeout=30)
                client.close()
        self.assertEqual(served, 8)
        self.assertEqual(self.read_log().count("[LOG_INFO]ORDER_STOP\n"), 8)


if __name__ == "__main__":
    ARGS, REST = parse_arguments()
    run_tests(REST)
