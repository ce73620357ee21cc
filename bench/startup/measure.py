#!/usr/bin/env python3
"""Measures the node client against a bare Qt window on one X display.

Start-up: from the moment the program's own executable runs (a wrapper in front of it does
not count) to the line it writes when the page a user works in is painted: the client's
"home page shown after N ms", the bare window's "first frame painted". The runs of both
take turns, so that a change of load hits both alike; the median counts.
Then one long-lived run of each: the resident memory after the idle wait, and the CPU over
the window: both visible (the client's home page plays its animation), and then the
client's window closed the way a user closes it, which hides it to the tray.

usage: measure.py <runs> <idle s> <window s> <bare program> -- <client command…>
prints one JSON object."""
import ctypes, ctypes.util, json, os, re, statistics, subprocess, sys, threading, time

CLIENT_MARKER = "home page shown after"
BARE_MARKER = "first frame painted"
TITLE = b"Zelto Network"


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    """The process's own CPU time and that of its children it has waited for."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / tick, (int(fields[13]) + int(fields[14])) / tick


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Run:
    """One started program, timed from the exec of its own executable."""

    def __init__(self, cmd, program, marker):
        target = os.path.realpath(program)
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        # A wrapper keeps the process id and execs the program at its end.
        while True:
            try:
                if os.readlink(f"/proc/{self.proc.pid}/exe") == target:
                    break
            except OSError:
                pass
            if self.proc.poll() is not None:
                raise SystemExit(f"{cmd[0]} ended before it ran {program}")
            time.sleep(0.0002)
        start = time.monotonic()
        seen = []
        for line in self.proc.stdout:
            if marker in line:
                self.ms = (time.monotonic() - start) * 1000
                found = re.search(r"after (\d+) ms", line)
                self.own_ms = int(found.group(1)) if found else None
                break
            seen.append(line)
        else:
            raise SystemExit(f"{program} ended before its marker:\n" + "".join(seen[-20:]))
        # Keep the pipe empty so that logging never blocks the program.
        threading.Thread(target=lambda: [None for _ in self.proc.stdout], daemon=True).start()

    @property
    def pid(self):
        return self.proc.pid

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def cpu_percent(runs, seconds):
    before = [cpu_seconds(r.pid) for r in runs]
    time.sleep(seconds)
    after = [cpu_seconds(r.pid) for r in runs]
    return [{"own": (a[0] - b[0]) / seconds * 100, "children": (a[1] - b[1]) / seconds * 100}
            for a, b in zip(after, before)]


class X11:
    """Just enough Xlib to find a program's window and ask it to close, as a window
    manager does when the user presses the close button."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("pad", ctypes.c_long * 24)]

    def __init__(self):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
        self.lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong] + [ctypes.c_void_p] * 5
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("cannot open the X display")

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name, 0)

    def window_pid(self, window):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        self.lib.XGetWindowProperty(self.dpy, window, self.atom(b"_NET_WM_PID"), 0, 1, 0, 0,
                                    ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                                    ctypes.byref(after), ctypes.byref(data))
        pid = data[0] if count.value else None
        if data:
            self.lib.XFree(data)
        return pid

    def titled_windows(self, pid):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.lib.XQueryTree(self.dpy, self.lib.XDefaultRootWindow(self.dpy), ctypes.byref(root),
                            ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        found = []
        for i in range(count.value):
            name = ctypes.c_char_p()
            self.lib.XFetchName(self.dpy, children[i], ctypes.byref(name))
            if name.value == TITLE and self.window_pid(children[i]) == pid:
                found.append(children[i])
        if children:
            self.lib.XFree(children)
        return found

    def close(self, window):
        message = self.ClientMessage(type=33, send_event=1, display=self.dpy, window=window,
                                     message_type=self.atom(b"WM_PROTOCOLS"), format=32)
        message.data[0] = self.atom(b"WM_DELETE_WINDOW")
        event = self.Event()
        ctypes.memmove(ctypes.byref(event), ctypes.byref(message), ctypes.sizeof(message))
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.dpy)


def is_viewable(window):
    info = subprocess.run(["xwininfo", "-id", hex(window)], capture_output=True, text=True).stdout
    return "IsViewable" in info


def hide_to_tray(pid):
    x11 = X11()
    windows = [w for w in x11.titled_windows(pid) if is_viewable(w)]
    if len(windows) != 1:
        raise SystemExit(f"expected one shown client window, found {len(windows)}")
    x11.close(windows[0])
    for _ in range(100):
        if not is_viewable(windows[0]):
            return
        time.sleep(0.05)
    raise SystemExit("the client's window stayed on screen after its close request")


def main():
    split = sys.argv.index("--")
    runs, idle, window, bare = sys.argv[1:split]
    runs, idle, window = int(runs), float(idle), float(window)
    client_cmd = sys.argv[split + 1:]
    client = client_cmd[-1]
    result = {"load_before": load_average()}

    # The first client start copies the agent's folder and downloads its archive; the
    # figures are of the starts after it.
    Run(client_cmd, client, CLIENT_MARKER).stop()
    bare_ms, client_ms, client_own_ms = [], [], []
    for _ in range(runs):
        run = Run([bare], bare, BARE_MARKER)
        bare_ms.append(run.ms)
        run.stop()
        run = Run(client_cmd, client, CLIENT_MARKER)
        client_ms.append(run.ms)
        client_own_ms.append(run.own_ms)
        run.stop()
    result["bare_startup_ms"] = statistics.median(bare_ms)
    result["client_startup_ms"] = statistics.median(client_ms)
    result["client_own_startup_ms"] = statistics.median(client_own_ms)
    result["startup_runs"] = {"bare": bare_ms, "client": client_ms}

    bare_run = Run([bare], bare, BARE_MARKER)
    client_run = Run(client_cmd, client, CLIENT_MARKER)
    try:
        time.sleep(idle)
        result["bare_rss_kib"] = rss_kib(bare_run.pid)
        result["client_rss_kib"] = rss_kib(client_run.pid)
        shown = cpu_percent([bare_run, client_run], window)
        result["bare_cpu_shown"], result["client_cpu_shown"] = shown
        hide_to_tray(client_run.pid)
        time.sleep(2)
        result["client_cpu_hidden"] = cpu_percent([client_run], window)[0]
    finally:
        bare_run.stop()
        client_run.stop()
    result["load_after"] = load_average()
    print(json.dumps(result))


main()
