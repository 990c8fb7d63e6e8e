#!/usr/bin/python3
"""End to end: a Wi-Fi client that vanishes while sampling is paused. The
phone and the desktop have network namespaces of their own, joined by a veth
pair; taking the desktop's end down drops every packet between them without
a word to either side, as a lost Wi-Fi link does."""

import os
import secrets
import subprocess
import time
import unittest

from phone_session import Peer, make_phone, parse_arguments, run_tests, service_start, wait_until

ARGS = None
DESKTOP = ("quor-desk", "10.77.0.1/24")
PHONE = ("quor-phone", "10.77.0.2/24")
PHONE_ADDRESS = PHONE[1].split("/")[0]


def ip(*args, namespace_of=None):
    enter = ["nsenter", "-t", str(namespace_of), "-n"] if namespace_of else []
    subprocess.run(enter + ["ip"] + list(args), check=True)


def network_namespace(pid):
    return os.readlink("/proc/%s/ns/net" % pid)


class WifiLink:
    """The phone's network namespace, held by a sleeping process, and the
    veth pair from this (the desktop's) namespace into it."""

    def __init__(self, test):
        self.holder = subprocess.Popen(["unshare", "--net", "sleep", "infinity"])
        test.addCleanup(self.holder.wait)
        test.addCleanup(self.holder.kill)
        own = network_namespace("self")
        if not wait_until(lambda: network_namespace(self.holder.pid) != own):
            raise RuntimeError("the phone's network namespace did not come up")
        ip("link", "add", DESKTOP[0], "type", "veth", "peer", "name", PHONE[0], "netns", str(self.holder.pid))
        ip("addr", "add", DESKTOP[1], "dev", DESKTOP[0])
        ip("link", "set", DESKTOP[0], "up")
        for args in (("link", "set", "lo", "up"), ("addr", "add", PHONE[1], "dev", PHONE[0]),
                     ("link", "set", PHONE[0], "up")):
            ip(*args, namespace_of=self.holder.pid)

    def run_in_phone(self, *argv):
        subprocess.run(["nsenter", "-t", str(self.holder.pid), "-n"] + list(argv), check=True,
                       stdout=subprocess.DEVNULL)

    def set_up(self, up):
        ip("link", "set", DESKTOP[0], "up" if up else "down")


def order(code, token):
    return {"OPERATE": {}, "ORDER": code, "THERM": {"therm": True, "zone": False}, "TOKEN": token}


class DroppedPeer(unittest.TestCase):
    def setUp(self):
        self.root = make_phone(self, ARGS.phone, ARGS.service)
        self.token = secrets.token_hex(16)
        self.log = os.path.join(self.root, "sdcard", "Quor", "Debug", "QuorLog.txt")
        self.link = WifiLink(self)
        self.link.run_in_phone(ARGS.phone, *service_start(self.root, self.token))

    def read_log(self):
        with open(self.log) as f:
            return f.read()

    def test_a_client_lost_while_paused_is_noticed_and_a_new_one_gets_in(self):
        lost = Peer(PHONE_ADDRESS)
        self.addCleanup(lost.close)
        lost.send(order(1, self.token))
        self.assertIsNotNone(lost.sample(timeout=30))
        lost.send(order(2, self.token))
        self.assertTrue(wait_until(lambda: "[LOG_INFO]ORDER_PAUSE\n" in self.read_log()))
        while lost.message(timeout=2.5) is not None:
            pass  # collected before the pause

        self.link.set_up(False)
        dropped_at = time.monotonic()
        # Keepalive gives up after about 30 s of silence; the receive then
        # fails with ETIMEDOUT (110). A busy machine may take longer.
        self.assertTrue(wait_until(lambda: "[LOG_INFO]errno: 110\n" in self.read_log(), timeout=120),
                        self.read_log())
        print("the lost client was noticed %.1f s after the link went down" % (time.monotonic() - dropped_at))
        self.assertTrue(wait_until(lambda: self.read_log().endswith("[LOG_INFO]SERVICE_STATUS_STOP\n")),
                        "waits for a new client")

        self.link.set_up(True)
        back = Peer(PHONE_ADDRESS)
        self.addCleanup(back.close)
        back.send(order(1, self.token))
        self.assertIsNotNone(back.sample(timeout=30), "the new client gets samples")
        back.send(order(0, self.token))
        self.assertTrue(wait_until(lambda: "Session closed." in self.read_log()))


if __name__ == "__main__":
    ARGS, REST = parse_arguments()
    run_tests(REST)
