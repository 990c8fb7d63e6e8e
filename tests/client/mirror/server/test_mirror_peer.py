#!/usr/bin/python3
"""The simulated mirroring component, launched through the fake adb as the
client launches it: its checks of the launch line, the connection set-up of
both tunnels, the video stream (decoded by the ffmpeg tools), the control
log and the misbehaviours chosen per phone. Runs in its own network
namespace (see in_own_netns.sh)."""

import contextlib
import json
import os
import socket
import struct
import subprocess
import tempfile
import time
import unittest

SIM = os.environ["QUOR_SIM_DIR"]
SERVER_PATH = "/data/local/tmp/scrcpy-server.jar"
PORT = 27183
CONFIG_PTS = 0xFFFFFFFFFFFFFFFF
# Screen 1080x2400 (the phone's wm size) with its longer side fitted to 720.
FRAME = (324, 720)


def launch_line(forward, **options):
    args = {"log_level": "info", "max_size": "720", "bit_rate": "2000000", "max_fps": "30",
            "lock_video_orientation": "-1", "tunnel_forward": "true" if forward else "false",
            "control": "true", "display_id": "0", "show_touches": "false", "stay_awake": "false"}
    args.update(options)
    return (["shell", "CLASSPATH=" + SERVER_PATH, "app_process", "/", "com.genymobile.scrcpy.Server", "1.21"]
            + ["%s=%s" % kv for kv in args.items()])


def recv_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            raise EOFError("%d of %d bytes" % (len(data), size))
        data += chunk
    return data


def read_packet(video):
    pts, size = struct.unpack(">QI", recv_exactly(video, 12))
    return pts, recv_exactly(video, size)


def touch(action, x, y, size=FRAME, pointer=7):
    return bytes([2, action]) + struct.pack(">QiiHHHI", pointer, x, y, size[0], size[1], 0xFFFF, 1)


def has_ended(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


def wait_for(predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


class MirrorPeerTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, QUOR_SIM_HOME=self.home.name)
        self.env.pop("QUOR_SIM_SCENARIO", None)
        self.root = os.path.join(self.home.name, "phone")
        subprocess.run([os.path.join(SIM, "phone"), "create", self.root, "--serial", "MIR1", "--model", "Sim Phone"],
                       env=self.env, check=True, capture_output=True)
        self.launched = []

    def tearDown(self):
        for process in self.launched:
            if process.poll() is None:
                process.kill()
            process.wait()
        subprocess.run([os.path.join(SIM, "phone"), "stop", self.root], env=self.env, check=True)
        self.home.cleanup()

    def adb(self, *args):
        return subprocess.run([os.path.join(SIM, "adb"), "-s", "MIR1"] + list(args), env=self.env,
                              capture_output=True, text=True, timeout=30)

    def push_component(self):
        local = os.path.join(self.home.name, "scrcpy-server")
        with open(local, "w") as f:
            f.write("placeholder\n")
        self.assertEqual(self.adb("push", local, SERVER_PATH).returncode, 0)

    def scenario(self, name):
        path = os.path.join(self.home.name, "scenario.json")
        with open(path, "w") as f:
            json.dump({"rules": [{"args": ["shell", "CLASSPATH=*"], "serial": "MIR1", "mirror": name}]}, f)
        self.env["QUOR_SIM_SCENARIO"] = path

    def launch(self, forward, **options):
        process = subprocess.Popen([os.path.join(SIM, "adb"), "-s", "MIR1"] + launch_line(forward, **options),
                                   env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.launched.append(process)
        return process

    def connect_forward(self, **options):
        """Video and control over adb forward, retried until the component
        listens; the video socket has its one byte read."""
        self.push_component()
        self.assertEqual(self.adb("forward", "tcp:%d" % PORT, "localabstract:scrcpy").returncode, 0)
        process = self.launch(True, **options)
        # A busy machine takes its time to start the component; one that
        # fails ends its adb shell.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            video = socket.create_connection(("127.0.0.1", PORT), timeout=10)
            control = socket.create_connection(("127.0.0.1", PORT), timeout=10)
            if video.recv(1) == b"\0":
                return process, video, control
            video.close()
            control.close()
            time.sleep(0.1)
        self.fail("the component never listened")

    def accept_reverse(self, control=True, **options):
        """The listener the component connects to over adb reverse."""
        self.push_component()
        listener = socket.create_server(("127.0.0.1", PORT))
        listener.settimeout(10)
        result = self.adb("reverse", "localabstract:scrcpy", "tcp:%d" % PORT)
        self.assertEqual(result.returncode, 0, result.stderr)
        process = self.launch(False, **options)
        video, _ = listener.accept()
        video.settimeout(10)
        return process, listener, video

    def end_reverse(self, listener):
        listener.close()
        self.assertEqual(self.adb("reverse", "--remove", "localabstract:scrcpy").returncode, 0)

    def control_log(self):
        try:
            with open(os.path.join(self.root, ".sim", "mirror", "control.log")) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def test_stream_decodes_to_the_frame_size_with_one_frame_per_change(self):
        process, video, control = self.connect_forward()
        info = recv_exactly(video, 68)
        self.assertEqual(info[:64].rstrip(b"\0"), b"Sim Phone")
        self.assertEqual(struct.unpack(">HH", info[64:]), FRAME)
        pts, config = read_packet(video)
        self.assertEqual(pts, CONFIG_PTS)
        stream = bytearray(config)
        stamps = []
        # The first picture, then one per tap: down shows a mark, up leaves one.
        taps = [(50, 60), (200, 500), (300, 700)]
        for index in range(1 + 2 * len(taps)):
            if index:
                x, y = taps[(index - 1) // 2]
                control.sendall(touch(0 if index % 2 else 1, x, y))
            pts, frame = read_packet(video)
            self.assertNotEqual(pts, CONFIG_PTS)
            stamps.append(pts)
            stream += frame
        self.assertEqual(stamps, sorted(stamps))
        self.assertLess(stamps[-1] - stamps[0], 60 * 1000000)
        h264 = os.path.join(self.home.name, "stream.h264")
        with open(h264, "wb") as f:
            f.write(stream)
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                "-show_entries", "stream=width,height,nb_read_frames,profile,has_b_frames",
                                "-of", "json", h264], capture_output=True, text=True, check=True)
        found = json.loads(probe.stdout)["streams"][0]
        self.assertEqual((found["width"], found["height"]), FRAME)
        self.assertEqual(int(found["nb_read_frames"]), 1 + 2 * len(taps))
        self.assertIn("Baseline", found["profile"])
        self.assertEqual(found["has_b_frames"], 0)
        # The client going away ends the component and so the adb shell.
        video.close()
        control.close()
        self.assertEqual(process.wait(timeout=10), 0)

    def test_control_log_and_clipboard(self):
        process, listener, video = self.accept_reverse()
        recv_exactly(video, 68)
        control, _ = listener.accept()
        control.settimeout(10)
        with open(os.path.join(self.root, ".sim", "mirror", "clipboard"), "w") as f:
            f.write("from the phone")
        messages = [
            bytes([0, 0]) + struct.pack(">iIi", 3, 0, 0),
            bytes([1]) + struct.pack(">I", 6) + "héllo".encode(),
            touch(0, 100, 200, pointer=0xFFFFFFFFFFFFFFFF),
            bytes([3]) + struct.pack(">iiHHii", 10, 20, FRAME[0], FRAME[1], 0, -1),
            bytes([4, 0]),
            bytes([5]),
            bytes([7]),
            bytes([8, 1]),
            bytes([9]) + struct.pack(">QBI", 0, 1, 3) + b"abc",
            bytes([10, 0]),
        ]
        control.sendall(b"".join(messages))
        self.assertEqual(recv_exactly(control, 19), b"\0" + struct.pack(">I", 14) + b"from the phone")
        self.assertTrue(wait_for(lambda: len(self.control_log()) == len(messages)))
        self.assertEqual(self.control_log(), [
            {"type": "keycode", "action": 0, "keycode": 3, "repeat": 0, "metastate": 0},
            {"type": "text", "text": "héllo"},
            {"type": "touch", "action": 0, "pointerId": 0xFFFFFFFFFFFFFFFF, "x": 100, "y": 200,
             "width": FRAME[0], "height": FRAME[1], "pressure": 0xFFFF, "buttons": 1},
            {"type": "scroll", "x": 10, "y": 20, "width": FRAME[0], "height": FRAME[1], "hscroll": 0, "vscroll": -1},
            {"type": "back_or_screen_on", "action": 0},
            {"type": "expand_notification_panel"},
            {"type": "collapse_panels"},
            {"type": "get_clipboard", "copyKey": 1},
            {"type": "set_clipboard", "sequence": 0, "paste": True, "text": "abc"},
            {"type": "set_screen_power_mode", "mode": 0},
        ])
        with open(os.path.join(self.root, ".sim", "mirror", "typed.log"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "hélloabc")
        # A clipboard of more than the reader's 256 KiB is refused, and
        # nothing after it is read.
        control.sendall(bytes([9]) + struct.pack(">QBI", 0, 0, 300000) + b"x" * 300000 + bytes([5]))
        self.assertTrue(wait_for(lambda: len(self.control_log()) == len(messages) + 1))
        self.assertEqual(self.control_log()[-1], {"type": "refused", "kind": 9, "bytes": 300014})
        control.sendall(bytes([7]))
        video.close()
        control.close()
        self.assertEqual(process.wait(timeout=10), 0)
        self.assertEqual(len(self.control_log()), len(messages) + 1)
        self.end_reverse(listener)

    def test_refuses_what_a_strict_component_refuses(self):
        self.push_component()
        cases = [
            (["shell", "CLASSPATH=" + SERVER_PATH, "app_process", "/", "com.genymobile.scrcpy.Server", "1.20"],
             "does not match"),
            (launch_line(False, unknown="1"), "Unknown server option"),
            (launch_line(False, max_size="big"), "max_size"),
            (launch_line(False, max_size="65536"), "max_size"),
            (launch_line(False, bit_rate="0"), "bit_rate"),
            (launch_line(False, control="yes"), "control"),
            (launch_line(False, lock_video_orientation="4"), "lock_video_orientation"),
            (launch_line(False, crop="100:100"), "crop"),
            (launch_line(False, display_id="1"), "display_id"),
            (launch_line(False, log_level="loud"), "log_level"),
            (launch_line(False, crop="1000:1000:500:0"), "crop rectangle"),
        ]
        for args, reason in cases:
            with self.subTest(args=args[-1]):
                result = self.adb(*args)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith("ERROR:"), result.stderr)
                self.assertIn(reason, result.stderr)
        os.unlink(os.path.join(self.root, SERVER_PATH.lstrip("/")))
        result = self.adb(*launch_line(False))
        self.assertEqual(result.returncode, 1)
        self.assertIn("com.genymobile.scrcpy.Server", result.stderr)

    def test_options_shape_the_frame(self):
        cases = [
            ({"max_size": "0"}, (1080, 2400)),
            ({"max_size": "1000"}, (450, 1000)),
            ({"max_size": "1001"}, (450, 1000)),
            ({"max_size": "720", "lock_video_orientation": "1"}, (720, 324)),
            ({"max_size": "0", "crop": "600:400:100:100"}, (600, 400)),
            ({"max_size": "0", "crop": "601:401:0:0"}, (600, 400)),
        ]
        for options, frame in cases:
            with self.subTest(options=options):
                process, listener, video = self.accept_reverse(**options)
                info = recv_exactly(video, 68)
                self.assertEqual(struct.unpack(">HH", info[64:]), frame)
                control, _ = listener.accept()
                video.close()
                control.close()
                self.assertEqual(process.wait(timeout=10), 0)
                self.end_reverse(listener)

    def test_scenarios(self):
        """What the client sees of each misbehaviour, over reverse."""
        def packets(video, count):
            return [read_packet(video) for _ in range(count)]

        def after_info(video):
            recv_exactly(video, 68)

        def cut_payload(rest):
            size = struct.unpack(">I", rest[8:12])[0]
            self.assertTrue(12 < len(rest) < 12 + size, (len(rest), size))

        def ends(video):
            video.settimeout(10)
            rest = b""
            while True:
                chunk = video.recv(65536)
                if not chunk:
                    return rest
                rest += chunk

        cases = {
            "short-info": lambda video: self.assertEqual(len(video.recv(100)), 40),
            "split-info": lambda video: self.assertEqual(len(recv_exactly(video, 68)), 68),
            "zero-size": lambda video: self.assertEqual(recv_exactly(video, 68)[64:66], b"\0\0"),
            "cut-header": lambda video: (after_info(video), packets(video, 2),
                                         self.assertEqual(len(ends(video)), 5)),
            "cut-payload": lambda video: (after_info(video), packets(video, 1), cut_payload(ends(video))),
            "huge-size": lambda video: (after_info(video), packets(video, 1),
                                        self.assertEqual(ends(video)[8:12], struct.pack(">I", 0x7FFFF000))),
            "zero-packet": lambda video: (after_info(video),
                                          self.assertEqual([len(p) > 0 for _, p in packets(video, 3)],
                                                           [True, False, True])),
            "frame-first": lambda video: (after_info(video),
                                          self.assertEqual([pts == CONFIG_PTS for pts, _ in packets(video, 3)],
                                                           [False, True, False])),
            "double-config": lambda video: (after_info(video),
                                            self.assertEqual([pts == CONFIG_PTS for pts, _ in packets(video, 3)],
                                                             [True, True, False])),
        }
        for name, check in cases.items():
            with self.subTest(scenario=name):
                self.scenario(name)
                process, listener, video = self.accept_reverse()
                check(video)
                video.close()
                process.kill()
                process.wait()
                self.end_reverse(listener)

    def test_connection_scenarios(self):
        self.scenario("late-control")
        process, listener, video = self.accept_reverse()
        started = time.monotonic()
        recv_exactly(video, 68)
        control, _ = listener.accept()
        self.assertGreaterEqual(time.monotonic() - started, 1.4)
        control.close()
        self.assertEqual(process.wait(timeout=10), 0)
        self.end_reverse(listener)

        self.scenario("no-control")
        process, listener, video = self.accept_reverse()
        recv_exactly(video, 68)
        listener.settimeout(2)
        with self.assertRaises(socket.timeout):
            listener.accept()
        video.close()
        self.assertEqual(process.wait(timeout=10), 0)
        self.end_reverse(listener)

        self.scenario("exit-at-once")
        result = self.adb(*launch_line(False))
        self.assertEqual(result.returncode, 1)

        # Over forward, a component that never listens has every connection
        # dropped by adb, and lives on until it is ended.
        self.scenario("never-connect")
        self.assertEqual(self.adb("forward", "tcp:%d" % PORT, "localabstract:scrcpy").returncode, 0)
        process = self.launch(True)
        for _ in range(3):
            with socket.create_connection(("127.0.0.1", PORT), timeout=10) as video:
                self.assertEqual(video.recv(1), b"")
        self.assertIsNone(process.poll())
        subprocess.run([os.path.join(SIM, "phone"), "stop", self.root], env=self.env, check=True)
        self.assertNotEqual(process.wait(timeout=10), 0)

    def relays(self):
        """Pids of the phone's tunnel relays, as the phone registered them."""
        procs = os.path.join(self.root, ".sim", "procs")
        return [int(name.split("-")[1]) for name in os.listdir(procs) if name.startswith("relay-")]

    def test_unplug_ends_what_adb_carried(self):
        # Connected as the client connects, with the tunnel removed after:
        # its relay carries the connections on.
        for forward in (True, False):
            with self.subTest(forward=forward):
                if forward:
                    process, video, control = self.connect_forward()
                    self.assertEqual(self.adb("forward", "--remove", "tcp:%d" % PORT).returncode, 0)
                else:
                    process, listener, video = self.accept_reverse()
                    control, _ = listener.accept()
                    self.end_reverse(listener)
                relays = self.relays()
                self.assertEqual(len(relays), 1)
                recv_exactly(video, 68)
                subprocess.run([os.path.join(SIM, "phone"), "unplug", "MIR1"], env=self.env, check=True)
                self.assertIsNotNone(process.wait(timeout=10))
                for conn in (video, control):
                    conn.settimeout(10)
                    with contextlib.suppress(ConnectionResetError):
                        while conn.recv(65536):
                            pass
                    conn.close()
                self.assertTrue(wait_for(lambda: all(has_ended(pid) for pid in relays)))
                self.assertEqual(self.relays(), [])
                subprocess.run([os.path.join(SIM, "phone"), "plug", "MIR1"], env=self.env, check=True)


if __name__ == "__main__":
    unittest.main()
