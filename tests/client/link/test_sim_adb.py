#!/usr/bin/python3
"""The fake adb against simulated phones: output shapes, exit codes, state
and the relays of forward and reverse. Runs in its own network namespace
(see in_own_netns.sh), since it binds fixed ports."""

import json
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

SIM = os.environ["QUOR_SIM_DIR"]


def listen(port):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen()

    def echo():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            with conn:
                conn.sendall(b"echo:" + conn.recv(100))

    threading.Thread(target=echo, daemon=True).start()
    return server


def ask(port, data=b"hi"):
    """The answer to data on a local port; empty when the connection is
    dropped once made."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as conn:
        try:
            conn.sendall(data)
            return conn.recv(100)
        except ConnectionResetError:
            return b""


class SimAdbTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, QUOR_SIM_HOME=self.home.name)
        self.env.pop("QUOR_SIM_SCENARIO", None)
        self.roots = []

    def tearDown(self):
        for root in self.roots:
            subprocess.run([os.path.join(SIM, "phone"), "stop", root], env=self.env, check=True)
        self.home.cleanup()

    def phone(self, serial, *options):
        root = os.path.join(self.home.name, serial)
        self.roots.append(root)
        subprocess.run([os.path.join(SIM, "phone"), "create", root, "--serial", serial] + list(options),
                       env=self.env, check=True, capture_output=True)
        return root

    def adb(self, *args, env=None, timeout=30):
        result = subprocess.run([os.path.join(SIM, "adb")] + list(args), env=env or self.env,
                                capture_output=True, text=True, timeout=timeout)
        return result.returncode, result.stdout, result.stderr

    def test_version_and_call_log(self):
        self.assertEqual(self.adb("version")[0], 0)
        self.adb("devices")
        self.adb("-s", "NONE", "shell", "echo", "a b")
        with open(os.path.join(self.home.name, "adb.log")) as f:
            calls = [json.loads(line) for line in f]
        self.assertEqual(calls, [["version"], ["devices"], ["-s", "NONE", "shell", "echo", "a b"]])

    def test_device_listings(self):
        self.phone("AAA111", "--model", "Quor Phone")
        self.phone("BBB222")
        self.assertEqual(self.adb("devices"), (0, "List of devices attached\nAAA111\tdevice\nBBB222\tdevice\n\n", ""))
        _, listing, _ = self.adb("devices", "-l")
        first = listing.splitlines()[1].split()
        self.assertEqual(first[:3], ["AAA111", "device", "usb:1-1"])
        self.assertIn("model:Quor_Phone", first)
        windows = dict(self.env, QUOR_SIM_ADB_DEVICES="windows")
        _, listing, _ = self.adb("devices", "-l", env=windows)
        self.assertEqual(listing.splitlines()[1].split()[3], "model:Quor_Phone")
        subprocess.run([os.path.join(SIM, "phone"), "unplug", "AAA111"], env=self.env, check=True)
        self.assertEqual(self.adb("devices")[1], "List of devices attached\nBBB222\tdevice\n\n")
        self.assertEqual(self.adb("-s", "AAA111", "shell", "true"), (1, "", "adb: device 'AAA111' not found\n"))

    def test_device_selection(self):
        self.assertEqual(self.adb("shell", "true"), (1, "", "adb: no devices/emulators found\n"))
        self.phone("AAA111")
        self.assertEqual(self.adb("shell", "echo", "one")[:2], (0, "one\n"))
        self.phone("BBB222")
        self.assertEqual(self.adb("shell", "true"), (1, "", "adb: more than one device/emulator\n"))

    def test_shell_user_and_root(self):
        self.phone("ROOT1")
        self.phone("USER1", "--no-root")
        self.assertEqual(self.adb("-s", "ROOT1", "shell", "exit", "3")[0], 3)
        self.assertEqual(self.adb("-s", "ROOT1", "shell", "id")[1], "uid=2000(shell) gid=2000(shell)\n")
        self.assertEqual(self.adb("-s", "ROOT1", "shell", "id", "|", "grep", '"^uid=0(root)"')[:2], (1, ""))
        self.assertEqual(self.adb("-s", "ROOT1", "root")[:2], (0, "restarting adbd as root\n"))
        self.assertEqual(self.adb("-s", "ROOT1", "root")[:2], (0, "adbd is already running as root\n"))
        self.assertEqual(self.adb("-s", "ROOT1", "shell", "id", "|", "grep", '"^uid=0(root)"')[:2],
                         (0, "uid=0(root) gid=0(root)\n"))
        self.assertEqual(self.adb("-s", "USER1", "root")[:2], (1, "adbd cannot run as root in production builds\n"))
        self.assertEqual(self.adb("-s", "USER1", "shell", "id")[1], "uid=2000(shell) gid=2000(shell)\n")

    def test_wifi_address(self):
        self.phone("WIFI1", "--wifi-ip", "127.0.0.3")
        self.phone("NOWIFI1", "--no-wifi")
        code, out, _ = self.adb("-s", "WIFI1", "shell", "ifconfig", "wlan0")
        self.assertEqual(code, 0)
        self.assertIn("inet addr:127.0.0.3  ", out)
        self.assertIn("wlan0    inet 127.0.0.3/", self.adb("-s", "WIFI1", "shell", "ip -o a")[1])
        self.assertEqual(self.adb("-s", "NOWIFI1", "shell", "ifconfig", "wlan0"),
                         (1, "", "ifconfig: wlan0: No such device\n"))
        self.assertNotIn("wlan0", self.adb("-s", "NOWIFI1", "shell", "ip -o a")[1])

    def test_push_and_install(self):
        root = self.phone("PUSH1")
        local = os.path.join(self.home.name, "QuorService")
        with open(local, "w") as f:
            f.write("#!/system/bin/sh\necho started\n")
        code, out, _ = self.adb("-s", "PUSH1", "push", local, "/data/local/tmp")
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^%s: 1 file pushed, 0 skipped\." % local)
        pushed = os.path.join(root, "data/local/tmp/QuorService")
        self.assertEqual(os.stat(pushed).st_uid, 2000)
        self.assertEqual(self.adb("-s", "PUSH1", "shell", "chmod", "+x", "/data/local/tmp/QuorService")[0], 0)
        self.assertEqual(self.adb("-s", "PUSH1", "shell", "./data/local/tmp/QuorService")[:2], (0, "started\n"))
        self.assertEqual(self.adb("-s", "PUSH1", "shell", "rm", "/data/local/tmp/QuorService")[0], 0)
        self.assertFalse(os.path.exists(pushed))
        self.assertEqual(self.adb("-s", "PUSH1", "push", local + ".none", "/data/local/tmp")[0], 1)
        self.assertEqual(self.adb("-s", "PUSH1", "push", local, "/no/such/folder/")[0], 1)
        self.assertEqual(self.adb("-s", "PUSH1", "push", local, "../../outside")[0], 1)
        self.assertEqual(self.adb("-s", "PUSH1", "install", "-r", local)[:2],
                         (0, "Performing Streamed Install\nSuccess\n"))

    def test_forward_relays(self):
        root = self.phone("FWD1")
        service = listen(14396)
        self.addCleanup(service.close)
        self.assertEqual(self.adb("-s", "FWD1", "forward", "tcp:17777", "tcp:14396")[0], 0)
        self.assertEqual(ask(17777), b"echo:hi")
        # The same local port again replaces the forward.
        self.assertEqual(self.adb("-s", "FWD1", "forward", "tcp:17777", "tcp:14396")[0], 0)
        self.assertEqual(ask(17777, b"again"), b"echo:again")
        self.assertEqual(self.adb("-s", "FWD1", "forward", "--remove", "tcp:17777")[0], 0)
        with self.assertRaises(OSError):
            ask(17777)
        self.assertEqual(self.adb("-s", "FWD1", "forward", "--remove", "tcp:17777"),
                         (1, "", "adb: error: listener 'tcp:17777' not found\n"))
        # A forward to a port nobody serves accepts and drops connections.
        self.assertEqual(self.adb("-s", "FWD1", "forward", "tcp:17778", "tcp:14397")[0], 0)
        self.assertEqual(ask(17778), b"")
        subprocess.run([os.path.join(SIM, "phone"), "stop", root], env=self.env, check=True)
        with self.assertRaises(OSError):
            ask(17778)

    def test_reverse_relay(self):
        self.phone("REV1")
        host = listen(27183)
        self.addCleanup(host.close)
        self.assertEqual(self.adb("-s", "REV1", "reverse", "localabstract:scrcpy", "tcp:27183")[0], 0)
        with socket.socket(socket.AF_UNIX) as conn:
            conn.connect("\0scrcpy")
            conn.sendall(b"frame")
            self.assertEqual(conn.recv(100), b"echo:frame")
        self.assertEqual(self.adb("-s", "REV1", "reverse", "--remove", "localabstract:scrcpy")[0], 0)

    def test_tcpip_and_connect(self):
        self.phone("NET1", "--wifi-ip", "127.0.0.2")
        self.assertEqual(self.adb("connect", "127.0.0.2:2407"),
                         (1, "failed to connect to '127.0.0.2:2407': Connection refused\n", ""))
        self.assertEqual(self.adb("-s", "NET1", "tcpip", "2407")[:2], (0, "restarting in TCP mode port: 2407\n"))
        self.assertEqual(self.adb("connect", "127.0.0.2:2407")[:2], (0, "connected to 127.0.0.2:2407\n"))
        self.assertEqual(self.adb("connect", "127.0.0.2:2407")[:2], (0, "already connected to 127.0.0.2:2407\n"))
        subprocess.run([os.path.join(SIM, "phone"), "unplug", "NET1"], env=self.env, check=True)
        self.assertEqual(self.adb("devices")[1], "List of devices attached\n127.0.0.2:2407\tdevice\n\n")
        self.assertEqual(self.adb("-s", "127.0.0.2:2407", "shell", "getprop", "ro.product.cpu.abi")[1],
                         "arm64-v8a\n")
        self.assertEqual(self.adb("disconnect", "127.0.0.2:2407")[:2], (0, "disconnected 127.0.0.2:2407\n"))
        self.assertEqual(self.adb("disconnect", "127.0.0.2:2407")[0], 1)

    def test_scenario(self):
        self.phone("SCN1")
        scenario = os.path.join(self.home.name, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"rules": [
                {"args": ["push"], "times": 1, "exit": 1, "stderr": "adb: error: failed to copy\n"},
                {"args": ["shell", "getprop", "ro.*"], "serial": "SCN1", "exit": 0, "stdout": "13\n"},
                {"args": ["shell", "sleep*"], "hang": True},
            ]}, f)
        env = dict(self.env, QUOR_SIM_SCENARIO=scenario)
        local = os.path.join(self.home.name, "file")
        open(local, "w").close()
        self.assertEqual(self.adb("-s", "SCN1", "push", local, "/sdcard", env=env),
                         (1, "", "adb: error: failed to copy\n"))
        self.assertEqual(self.adb("-s", "SCN1", "push", local, "/sdcard", env=env)[0], 0)
        self.assertEqual(self.adb("-s", "SCN1", "shell", "getprop", "ro.hardware", env=env)[:2], (0, "13\n"))
        hung = subprocess.Popen([os.path.join(SIM, "adb"), "-s", "SCN1", "shell", "sleep 0"], env=env)
        with self.assertRaises(subprocess.TimeoutExpired):
            hung.wait(timeout=1)
        hung.kill()
        hung.wait()


if __name__ == "__main__":
    unittest.main()
