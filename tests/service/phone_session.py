"""Shared by the end-to-end tests: a simulated phone with the real service
installed, and a peer that speaks the sampling protocol as the desktop
client does."""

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
import threading
import time
import unittest

PORT = 4396
SEPARATOR = b"\n "
GROUPS = ["BAT", "CPU", "DDR", "FPS", "GPU", "MEMORY", "THERM"]


def enter_own_network_namespace():
    """Re-runs this script in a network namespace of its own, so that the
    service's port never collides with anything else."""
    if os.environ.get("QUOR_E2E_NETNS") != "1":
        os.environ["QUOR_E2E_NETNS"] = "1"
        unshare = ["unshare", "--net"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
        os.execvp("unshare", unshare + [sys.executable] + sys.argv)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def parse_arguments():
    """The built service and sim/phone, named by CTest; the remaining
    arguments go to unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--phone", required=True)
    return parser.parse_known_args()


def run_tests(rest):
    """Runs the calling script's tests in a network namespace of its own."""
    enter_own_network_namespace()
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


def order_message(body):
    """An OrderMessage as the client writes it: white space collapsed, keys in order."""
    return re.sub(r"\s+", " ", json.dumps(body, indent=4, sort_keys=True)).strip().encode("latin-1")


def run_phone(phone, *args):
    subprocess.run([phone] + list(args), check=True, stdout=subprocess.DEVNULL)


def make_phone(test, phone, service, profile="qcom", options=()):
    """A phone for one test, with the service pushed to /data/local/tmp;
    stopped and removed when the test ends. Returns its root."""
    tmp = tempfile.mkdtemp(prefix="quor-e2e-")
    test.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
    os.environ["QUOR_SIM_HOME"] = os.path.join(tmp, "home")
    root = os.path.join(tmp, "phone")
    run_phone(phone, "create", root, "--profile", profile, "--service", service, *options)
    test.addCleanup(run_phone, phone, "stop", root)
    installed = os.path.join(root, "data", "local", "tmp", "QuorService")
    shutil.copy(service, installed)
    os.chmod(installed, 0o755)
    return root


def phone_pids(phone, root, name):
    """The processes of this name running in the phone."""
    sys.path.insert(0, os.path.dirname(phone))
    import simphone
    pids = []
    for pid in simphone.processes_in_root(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == name:
                    pids.append(pid)
        except OSError:
            pass
    return pids


def service_pids(phone, root):
    """The processes named QuorService running in the phone."""
    return phone_pids(phone, root, "QuorService")


def start_ticker(test, phone, root):
    """Starts the phone's ticker and waits until its numbers move, so the
    service's first sample already sees frames; ended when the test ends."""
    ticker = subprocess.Popen([phone, "live", root])
    test.addCleanup(ticker.wait)
    test.addCleanup(ticker.terminate)
    ready = os.path.join(root, ".sim", "ticker.ready")
    deadline = time.monotonic() + 30
    while not os.path.exists(ready):
        if ticker.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("the phone's ticker did not start")
        time.sleep(0.05)


def service_start(root, token):
    """The phone's command that starts the service as adb shell does: the
    shell user, from "/", the token in front."""
    return ["run", root, "--uid", "2000", "--", "sh", "-c", "QUOR_TOKEN=%s ./data/local/tmp/QuorService" % token]


def sampling_order(code, token):
    """A command with the battery, the CPU clocks and the thermal scene ticked."""
    return {"BAT": {"bat": True}, "CPU": {"freq": True, "load": False}, "OPERATE": {}, "ORDER": code,
            "THERM": {"therm": True, "zone": False}, "TOKEN": token}


def started_service_phone(test, args):
    """A phone made for the test, with the service started as adb shell does:
    its root, the service's token and the session log's path."""
    root = make_phone(test, args.phone, args.service)
    token = secrets.token_hex(16)
    run_phone(args.phone, *service_start(root, token))
    return root, token, os.path.join(root, "sdcard", "Quor", "Debug", "QuorLog.txt")


def wait_until(condition, timeout=10):
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


def connect_to_service(host="127.0.0.1", source=None):
    """A connection to the service's port, retried while the service that was
    just started has not begun listening yet."""
    deadline = time.monotonic() + 10
    while True:
        try:
            return socket.create_connection((host, PORT), timeout=5, source_address=source)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class Peer:
    def __init__(self, host="127.0.0.1"):
        self.sock = connect_to_service(host)
        self.buffer = b""

    def send(self, body):
        self.sock.sendall(order_message(body))

    def send_raw(self, data):
        self.sock.sendall(data)

    def message(self, timeout=10):
        """The next SampleMessage's text with its separator, or None on silence."""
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

    def sample(self, timeout=10):
        """The next sample, parsed; it always carries every group and the time."""
        text = self.message(timeout)
        if text is None:
            raise TimeoutError("no sample")
        sample = json.loads(text[:-len(SEPARATOR)])
        assert list(sample) == GROUPS + ["TIME"], list(sample)
        return sample

    def closed_by_service(self, timeout=10):
        self.sock.settimeout(timeout)
        try:
            while True:
                if not self.sock.recv(65536):
                    return True
        except OSError:
            return False

    def close(self):
        self.sock.close()


def count_samples(client, seconds, action=None):
    """The samples the client gets, read on a thread of its own, while action
    runs (given the moment to end) or nothing happens, for the time given."""
    counted = [0]
    running = [True]

    def reader():
        while running[0]:
            try:
                if client.message(timeout=1) is not None:
                    counted[0] += 1
            except (EOFError, OSError):
                return

    thread = threading.Thread(target=reader)
    thread.start()
    until = time.monotonic() + seconds
    if action:
        action(until)
    while time.monotonic() < until:
        time.sleep(0.1)
    running[0] = False
    thread.join()
    return counted[0]


class ConnectFlood:
    """Idle connections to the service opened back to back on a thread of
    their own while the block runs, the newest 64 held open."""

    def __enter__(self):
        self.flooding = True
        self.thread = threading.Thread(target=self.flood)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.flooding = False
        self.thread.join()

    def flood(self):
        held = []
        while self.flooding:
            try:
                held.append(socket.create_connection(("127.0.0.1", PORT), timeout=5))
            except OSError:
                continue
            if len(held) > 64:
                held.pop(0).close()
        for connection in held:
            connection.close()


def idle_peers(until):
    """An idle connection every 2 s until the moment given, all closed then."""
    peers = []
    while time.monotonic() < until:
        try:
            peers.append(socket.create_connection(("127.0.0.1", PORT), timeout=5))
        except OSError:
            pass
        time.sleep(2)
    for peer in peers:
        peer.close()


def dripping_peers(until):
    """1 KiB of "{" every 10 ms until the moment given, a new connection each
    time the service closes one."""
    kilobyte = b"{" * 1024
    while time.monotonic() < until:
        try:
            drip = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        except OSError:
            continue
        try:
            while time.monotonic() < until:
                drip.sendall(kilobyte)
                time.sleep(0.01)
        except OSError:
            pass  # closed by the service
        drip.close()


def single_byte_drippers(until, peers=16):
    """PEERS connections that send an unfinished command one byte at a
    time, each byte in a segment of its own, until the moment given; a peer
    the service closes connects again and starts over."""
    text = b'{"A":"' + b"a" * 5000

    def connect():
        while time.monotonic() < until:
            try:
                drip = socket.create_connection(("127.0.0.1", PORT), timeout=5)
            except OSError:
                time.sleep(0.01)
                continue
            drip.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return drip
        return None

    drips = [[connect(), 0] for _ in range(peers)]
    while time.monotonic() < until:
        for drip in drips:
            try:
                drip[0].send(text[drip[1]:drip[1] + 1])
                drip[1] = (drip[1] + 1) % len(text)
            except (OSError, AttributeError):
                if drip[0]:
                    drip[0].close()
                drip[0], drip[1] = connect(), 0
        time.sleep(0.0008)
    for drip, _ in drips:
        if drip:
            drip.close()
