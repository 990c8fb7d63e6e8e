#!/usr/bin/python3
"""What peers without the token, and readings that stall, cost a sampling
session: each service given is measured in a simulated phone of its own, the
services taking turns, with the load average beside each figure.

  hostile_peers.py LABEL=SERVICE [LABEL=SERVICE ...] [--rounds N]

Runs in a network namespace of its own (the service listens on its fixed port)."""

import argparse
import os
import secrets
import socket
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "service"))
from phone_session import PORT, ConnectFlood, Peer, connect_to_service, count_samples, dripping_peers, \
    enter_own_network_namespace, idle_peers, make_phone, run_phone, service_pids, service_start, start_ticker, \
    wait_until  # noqa: E402

PHONE = os.path.join(REPO, "sim", "phone")
SILENCE_LIMIT = 30


def order(code, token):
    return {"BAT": {"bat": True}, "CPU": {"freq": True, "load": False}, "OPERATE": {}, "ORDER": code,
            "THERM": {"therm": True, "zone": False}, "TOKEN": token}


def load():
    return os.getloadavg()[0]


class Session:
    """A phone with the service started in it; stopped on leaving."""

    def __init__(self, service):
        self.service = service
        self.token = secrets.token_hex(16)

    def __enter__(self):
        self.cleanups = []
        self.root = make_phone(self, PHONE, self.service)
        return self

    def addCleanup(self, function, *args, **kwargs):
        self.cleanups.append((function, args, kwargs))

    def start(self):
        run_phone(PHONE, *service_start(self.root, self.token))
        connect_to_service().close()

    def live(self):
        start_ticker(self, PHONE, self.root)

    def __exit__(self, *exc):
        for function, args, kwargs in reversed(self.cleanups):
            function(*args, **kwargs)

    def sim(self, *parts):
        return os.path.join(self.root, ".sim", *parts)

    def log(self):
        with open(os.path.join(self.root, "sdcard", "Quor", "Debug", "QuorLog.txt"), errors="replace") as f:
            return f.read()

    def service_pid(self):
        pids = service_pids(PHONE, self.root)
        return pids[0] if pids else None

    def cpu_seconds(self):
        pid = self.service_pid()
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def sampling_client(self):
        client = Peer()
        client.send(order(1, self.token))
        client.sample(timeout=30)
        return client


def silent_client(service):
    """Samples a second while idle peers come every 2 s, and then while peers
    drip braces, once the client has been silent for the limit."""
    with Session(service) as session:
        session.start()
        client = session.sampling_client()
        count_samples(client, SILENCE_LIMIT + 1)
        idle = count_samples(client, 30, idle_peers)
        cpu = session.cpu_seconds()
        drip = count_samples(client, 30, dripping_peers)
        cpu = session.cpu_seconds() - cpu
        client.close()
        return ["idle peer every 2 s after 31 s of silence: samples in 30 s", idle], \
            ["1 KiB of { every 10 ms: samples in 30 s", drip], \
            ["1 KiB of { every 10 ms: service CPU, % of a core", round(cpu / 30 * 100, 1)]


def blob(service):
    """The time from a 64 KiB blob of braces to the next client's stop being carried out."""
    with Session(service) as session:
        session.start()
        cpu = session.cpu_seconds()
        sender = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        try:
            sender.sendall(b"{" * 65536)
        except OSError:
            pass
        began = time.monotonic()
        client = Peer()
        client.send(order(3, session.token))
        client.closed_by_service(timeout=60)
        served = time.monotonic() - began
        cpu = session.cpu_seconds() - cpu
        sender.close()
        client.close()
        return ["64 KiB of {: next client served after, s", round(served, 2)], \
            ["64 KiB of {: service CPU, s", round(cpu, 2)]


def flood(service, tries=40):
    """Clients whose stop follows their connect by 20 ms, through a flood of idle connections."""
    with Session(service) as session:
        session.start()
        served = 0
        with ConnectFlood():
            for _ in range(tries):
                stops = session.log().count("[LOG_INFO]ORDER_STOP\n")
                try:
                    client = Peer()
                    time.sleep(0.02)
                    client.send(order(3, session.token))
                    client.closed_by_service(timeout=10)
                    client.close()
                except OSError:
                    pass
                served += wait_until(lambda: session.log().count("[LOG_INFO]ORDER_STOP\n") > stops, timeout=2)
        return [["connect flood: clients served of %d" % tries, served]]


def slow_collection(service):
    """Samples in 40 s when a collection takes about 1.1 s."""
    with Session(service) as session:
        session.live()
        with open(session.sim("surfaceflinger", "delay"), "w") as f:
            f.write("0.27\n")
        session.start()
        client = session.sampling_client()
        samples = count_samples(client, 40)
        client.close()
        return [["1.1 s collections: samples in 40 s", samples]]


def close_while_stalled(service, stall):
    """Seconds from ORDER_CLOSE to the end of the service while a reading stalls (20 at most)."""
    with Session(service) as session:
        if stall == "fifo":
            stat = os.path.join(session.root, "proc", "stat")
            os.unlink(stat)
            os.mkfifo(stat)
        else:
            open(session.sim("surfaceflinger", "hold"), "w").close()
        session.start()
        client = Peer()
        body = order(1, session.token)
        body["CPU"]["load"] = True
        client.send(body)
        samples = count_samples(client, 10)
        time.sleep(0.5)
        client.send(order(0, session.token))
        began = time.monotonic()
        ended = wait_until(lambda: session.service_pid() is None, timeout=20)
        took = time.monotonic() - began
        client.close()
        what = "FIFO for /proc/stat" if stall == "fifo" else "SurfaceFlinger held"
        return ["%s: samples in 10 s" % what, samples], \
            ["%s: ORDER_CLOSE to exit, s" % what, round(took, 2) if ended else "> 20 (still running)"]


SCENARIOS = [silent_client, blob, flood, slow_collection,
             lambda s: close_while_stalled(s, "fifo"), lambda s: close_while_stalled(s, "hold")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("services", nargs="+", help="LABEL=PATH of a QuorService build")
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    enter_own_network_namespace()
    services = [s.split("=", 1) for s in args.services]
    results = {}
    for _ in range(args.rounds):
        for scenario in SCENARIOS:
            for label, path in services:
                before = load()
                for name, value in scenario(path):
                    results.setdefault(name, {}).setdefault(label, []).append("%s (load %.0f-%.0f)" % (
                        value, before, load()))
                print(".", end="", flush=True)
    print()
    for name, by_label in results.items():
        print(name)
        for label, values in by_label.items():
            print("  %-6s %s" % (label, "; ".join(values)))


if __name__ == "__main__":
    main()
