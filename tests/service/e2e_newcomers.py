#!/usr/bin/python3
"""End to end: connections without the token while a client samples. The
client keeps its samples whatever they do; only a newcomer with the token
takes its place."""

import os
import secrets
import socket
import threading
import time
import unittest

from phone_session import Peer, PORT, connect_to_service, make_phone, parse_arguments, run_tests, service_start, \
    wait_until, run_phone

ARGS = None
# The service hears newcomers once its client has been silent this long.
SILENCE_LIMIT = 30


def order(code, token):
    return {"BAT": {"bat": True}, "CPU": {"freq": True, "load": False}, "OPERATE": {}, "ORDER": code,
            "THERM": {"therm": True, "zone": False}, "TOKEN": token}


class SampleCounter:
    """Reads the client's samples on a thread of its own, counting them."""

    def __init__(self, peer):
        self.peer = peer
        self.count = 0
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while self.running:
            try:
                if self.peer.message(timeout=1) is not None:
                    self.count += 1
            except (EOFError, OSError):
                return

    def stop(self):
        self.running = False
        self.thread.join()


class Newcomers(unittest.TestCase):
    def setUp(self):
        self.root = make_phone(self, ARGS.phone, ARGS.service)
        self.token = secrets.token_hex(16)
        self.log = os.path.join(self.root, "sdcard", "Quor", "Debug", "QuorLog.txt")
        run_phone(ARGS.phone, *service_start(self.root, self.token))

    def read_log(self):
        with open(self.log) as f:
            return f.read()

    def sampling_client(self):
        client = Peer()
        self.addCleanup(client.close)
        client.send(order(1, self.token))
        self.assertIsNotNone(client.sample(timeout=30))
        return client

    def samples_while(self, client, seconds, action):
        """The samples the client gets while action runs for the given time."""
        counter = SampleCounter(client)
        began = time.monotonic()
        action(began + seconds)
        counter.stop()
        return counter.count, time.monotonic() - began

    def test_a_silent_client_keeps_its_samples_until_a_newcomer_has_the_token(self):
        client = self.sampling_client()
        counter = SampleCounter(client)
        time.sleep(SILENCE_LIMIT + 1)  # the client's silence, as the desktop's while it samples
        counter.stop()

        def idle_peers(until):
            peers = []
            while time.monotonic() < until:
                peers.append(connect_to_service())
                time.sleep(2)
            for peer in peers:
                peer.close()

        count, seconds = self.samples_while(client, 20, idle_peers)
        print("%d samples in %.1f s while an idle peer came every 2 s" % (count, seconds))
        self.assertGreaterEqual(count, 0.8 * seconds)
        self.assertIn("no accepted command within 5 s", self.read_log())

        def dripping_peers(until):
            kilobyte = b"{" * 1024
            while time.monotonic() < until:
                drip = connect_to_service()
                try:
                    while time.monotonic() < until:
                        drip.sendall(kilobyte)
                        time.sleep(0.01)
                except OSError:
                    pass  # closed by the service: the next one
                drip.close()

        count, seconds = self.samples_while(client, 10, dripping_peers)
        print("%d samples in %.1f s while peers dripped braces" % (count, seconds))
        self.assertGreaterEqual(count, 0.8 * seconds)
        self.assertIn("too many bytes before its first command", self.read_log())

        newcomer = Peer()
        self.addCleanup(newcomer.close)
        newcomer.send(order(1, self.token))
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
        client.send(order(3, self.token))
        self.assertTrue(client.closed_by_service(), "served: the stop closes the connection")
        took = time.monotonic() - began
        print("the next client was served %.2f s after the blob" % took)
        self.assertLess(took, 2)

    def test_clients_that_speak_20_ms_after_connecting_are_served_through_a_connect_flood(self):
        flooding = True

        def flood():
            held = []
            while flooding:
                try:
                    held.append(socket.create_connection(("127.0.0.1", PORT), timeout=5))
                except OSError:
                    continue
                if len(held) > 64:
                    held.pop(0).close()
            for s in held:
                s.close()

        connect_to_service().close()  # listening
        flooder = threading.Thread(target=flood)
        flooder.start()
        served = 0
        try:
            for _ in range(8):
                client = Peer()
                time.sleep(0.02)
                client.send(order(3, self.token))
                served += client.closed_by_service(timeout=30)
                client.close()
        finally:
            flooding = False
            flooder.join()
        self.assertEqual(served, 8)
        self.assertEqual(self.read_log().count("[LOG_INFO]ORDER_STOP\n"), 8)


if __name__ == "__main__":
    ARGS, REST = parse_arguments()
    run_tests(REST)
