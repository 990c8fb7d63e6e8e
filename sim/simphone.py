"""Shared by sim/phone and sim/adb: the registry of simulated phones, their
state, and running commands inside a phone root.

A phone is a folder (its root) that the real host-built service runs in
through chroot. Its state lives in ROOT/.sim/state.json; the registry
QUOR_SIM_HOME/phones/<serial> links each serial to its root."""

import ctypes
import errno
import fcntl
import json
import os
import signal
import sys
import time

ANDROID_PATH = "/sbin:/system/sbin:/system/bin:/system/xbin:/odm/bin:/vendor/bin:/vendor/xbin"
SHELL_UID = 2000

CLONE_NEWNS = 0x00020000
MS_BIND = 4096
MS_REC = 16384
MS_PRIVATE = 1 << 18

# Device nodes the phone needs, bind-mounted from the host for each run.
DEVICE_NODES = ("null", "zero", "urandom")


def sim_home():
    home = os.environ.get("QUOR_SIM_HOME")
    if home:
        return home
    base = os.environ.get("XDG_RUNTIME_DIR") or "/tmp"
    return os.path.join(base, "quor-sim-%d" % os.getuid())


def registry_dir():
    return os.path.join(sim_home(), "phones")


def sim_dir(root):
    return os.path.join(root, ".sim")


def state_path(root):
    return os.path.join(sim_dir(root), "state.json")


class StateLock:
    """Serialises read-modify-write of one phone's state between processes."""

    def __init__(self, root):
        self.path = os.path.join(sim_dir(root), "lock")
        self.fd = None

    def __enter__(self):
        self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT, 0o666)
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.fd, fcntl.LOCK_UN)
        os.close(self.fd)


def load_state(root):
    with open(state_path(root)) as f:
        return json.load(f)


def save_state(root, state):
    write_atomic(state_path(root), json.dumps(state, indent=2, sort_keys=True) + "\n")


def update_state(root, **changes):
    with StateLock(root):
        state = load_state(root)
        state.update(changes)
        save_state(root, state)
        return state


def write_atomic(path, text, mode=0o644):
    """Readers inside the phone never see a half-written file."""
    tmp = "%s.tmp.%d" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write(text)
    os.chmod(tmp, mode)
    os.replace(tmp, path)


def register(root, serial):
    os.makedirs(registry_dir(), exist_ok=True)
    link = os.path.join(registry_dir(), serial)
    if os.path.islink(link):
        os.unlink(link)
    os.symlink(os.path.realpath(root), link)


def phone_root(serial):
    """The root of the registered phone with this serial, or None."""
    link = os.path.join(registry_dir(), serial)
    if not os.path.islink(link):
        return None
    root = os.path.realpath(link)
    return root if os.path.exists(state_path(root)) else None


def registered_phones():
    """(serial, root) of every registered phone whose root still exists."""
    phones = []
    if os.path.isdir(registry_dir()):
        for serial in sorted(os.listdir(registry_dir())):
            root = phone_root(serial)
            if root:
                phones.append((serial, root))
    return phones


# Processes a phone owns outside its root (the ticker, adb relays) are
# recorded as ROOT/.sim/procs/<kind>-<pid> holding the process's start time,
# so that a stop never signals a recycled pid.

def _start_time(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def register_process(root, kind, pid):
    procs = os.path.join(sim_dir(root), "procs")
    os.makedirs(procs, exist_ok=True)
    write_atomic(os.path.join(procs, "%s-%d" % (kind, pid)), "%s\n" % _start_time(pid))


def unregister_process(root, kind, pid):
    try:
        os.unlink(os.path.join(sim_dir(root), "procs", "%s-%d" % (kind, pid)))
    except FileNotFoundError:
        pass


def owned_processes(root, kind=None):
    """(kind, pid) of the registered processes that still run."""
    procs = os.path.join(sim_dir(root), "procs")
    alive = []
    if not os.path.isdir(procs):
        return alive
    for name in os.listdir(procs):
        k, _, pid = name.rpartition("-")
        if (kind and k != kind) or not pid.isdigit():
            continue
        with open(os.path.join(procs, name)) as f:
            started = f.read().strip()
        if _start_time(int(pid)) == started:
            alive.append((k, int(pid)))
        else:
            os.unlink(os.path.join(procs, name))
    return alive


def processes_in_root(root):
    """Pids of the processes whose root folder is this phone's root."""
    real = os.path.realpath(root)
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if os.readlink("/proc/%s/root" % entry) == real:
                pids.append(int(entry))
        except OSError:
            pass
    return pids


def _kill(pid, sig=signal.SIGKILL):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def stop_phone(root):
    """Ends every process inside the root, the ticker and the relays."""
    for _, pid in owned_processes(root):
        _kill(pid, signal.SIGTERM)
    for _ in range(50):
        pids = processes_in_root(root)
        if not pids:
            break
        for pid in pids:
            _kill(pid)
        time.sleep(0.02)
    deadline = time.monotonic() + 5
    while owned_processes(root) and time.monotonic() < deadline:
        time.sleep(0.02)
    for _, pid in owned_processes(root):
        _kill(pid)
    for kind, pid in owned_processes(root):
        unregister_process(root, kind, pid)


def _libc():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_void_p]
    return libc


def _check(result, what):
    if result != 0:
        err = ctypes.get_errno()
        raise OSError(err, "%s: %s" % (what, os.strerror(err)))


def _enter_root(root, uid):
    """In a forked child: a private mount namespace with the host's device
    nodes and process table, then chroot and, optionally, a lower uid."""
    libc = _libc()
    _check(libc.unshare(CLONE_NEWNS), "unshare")
    _check(libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None), "make mounts private")
    for node in DEVICE_NODES:
        target = os.path.join(root, "dev", node).encode()
        _check(libc.mount(("/dev/" + node).encode(), target, None, MS_BIND, None), "bind /dev/" + node)
    # The phone's killall finds the processes of its own root here.
    hostproc = os.path.join(sim_dir(root), "hostproc").encode()
    _check(libc.mount(b"/proc", hostproc, None, MS_BIND | MS_REC, None), "bind /proc")
    os.chroot(root)
    os.chdir("/")
    if uid is not None and uid != 0:
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)


def phone_environment():
    return {
        "PATH": ANDROID_PATH,
        "HOME": "/",
        "TMPDIR": "/data/local/tmp",
        "ANDROID_DATA": "/data",
        "ANDROID_ROOT": "/system",
        "SHELL": "/system/bin/sh",
    }


def run_in_root(root, argv, uid=None, cwd="/", stdin=None, stdout=None, stderr=None):
    """Runs argv inside the phone root and returns its exit status. Needs
    root (or a user namespace that maps the caller to root)."""
    pid = os.fork()
    if pid == 0:
        try:
            for fd, target in ((stdin, 0), (stdout, 1), (stderr, 2)):
                if fd is not None:
                    os.dup2(fd, target)
            _enter_root(os.path.realpath(root), uid)
            os.chdir(cwd)
            os.execvpe(argv[0], argv, phone_environment())
        except OSError as e:
            sys.stderr.write("sim: %s: %s\n" % (argv[0], e.strerror or e))
            os._exit(127 if e.errno == errno.ENOENT else 126)
        except BaseException as e:  # never return into the caller's code
            sys.stderr.write("sim: %s\n" % e)
            os._exit(126)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)
