"""What the black-box tests of the real keyloom-agent program run on: per test a network namespace of its own
(so the agent owns 9847 there), a private session bus, a private X server with a window manager, and,
where a test wants one, a stand-in tray host. The phone talks to the agent from inside that namespace.
Every process started here is stopped by its own pid when the test ends, pass or fail."""

import asyncio
import contextlib
import ctypes
import json
import os
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

import pytest
import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
PORT = 9847
CLONE_NEWNET = 0x40000000
SCREEN = (1280, 800)
TITLE = "Keyloom Agent"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Colours of the menu window as the default (light) appearance draws them.
BUTTON_GREY = (224, 224, 224)


def agent_program():
    path = os.environ.get("KEYLOOM_AGENT")
    if not path:
        pytest.skip("KEYLOOM_AGENT is not set")
    return path


def namespaces_available():
    try:
        return subprocess.run(["unshare", "-n", "true"], capture_output=True, timeout=10).returncode == 0
    except OSError:
        return False


def wait_until(predicate, timeout, interval=0.1, what="the condition"):
    """Polls until predicate() returns something true; returns it, or fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def read_line(stream, timeout):
    """One line from a child's pipe, or None when none came in time."""
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().strip() if ready else None


class Image:
    """An RGB screenshot."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.data[offset:offset + 3])


def near(colour, reference, tolerance=10):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, reference))


def hue(colour):
    """'green', 'red', 'amber' for the saturated colours of the status dot and the error text; else None."""
    r, g, b = colour
    if g > r + 60 and g > b + 40:
        return "green"
    if r > 200 and g < 110 and b < 110:
        return "red"
    if r > 200 and 120 <= g <= 190 and b < 80:
        return "amber"
    return None


class Window:
    """The menu window as the X server shows it: where it is, and its pixels in a screenshot."""

    def __init__(self, desktop, window_id):
        self.desktop, self.id = desktop, window_id
        info = desktop.x(["xwininfo", "-id", window_id])
        fields = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        self.x, self.y = int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
        self.width, self.height = int(fields["Width"]), int(fields["Height"])

    def pixel(self, image, x, y):
        return image.pixel(self.x + x, self.y + y)

    def status_dot(self, image):
        """The status dot's hue: the saturated disc at the left edge of the content (a solid run of at least
        six pixels over four rows or more; a glyph of the error text is thinner)."""
        rows = {}
        for y in range(self.height):
            run, longest, seen = 0, 0, None
            for x in range(10, 30):
                h = hue(self.pixel(image, x, y))
                if h is not None and (seen is None or h == seen):
                    seen, run = h, run + 1
                    longest = max(longest, run)
                else:
                    run = 0
            if longest >= 6:
                rows.setdefault(seen, 0)
                rows[seen] += 1
        found = [h for h, count in rows.items() if count >= 4]
        return found[0] if len(found) == 1 else None

    def red_pixels(self, image):
        return sum(1 for y in range(self.height) for x in range(self.width)
                   if hue(self.pixel(image, x, y)) == "red")

    def buttons(self, image):
        """The buttons, top to bottom, as (top, bottom) rows: bands of the button face between the content's
        left edge (16) and the button's text."""
        bands, start = [], None
        for y in range(self.height):
            face = all(near(self.pixel(image, x, y), BUTTON_GREY, 6) for x in range(17, 23))
            if face and start is None:
                start = y
            elif not face and start is not None:
                if y - start >= 16:
                    bands.append((start, y - 1))
                start = None
        return bands

    def click_button(self, band):
        """Clicks a button found by buttons(), a little inside its left edge."""
        self.click(30, (band[0] + band[1]) // 2)

    def click(self, x, y):
        self.desktop.x(["xdotool", "mousemove", "--sync", str(self.x + x), str(self.y + y), "click", "1"])


class Agent:
    def __init__(self, process, log_path):
        self.process, self.log_path = process, log_path

    @property
    def pid(self):
        return self.process.pid

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()

    def stop(self):
        stop_processes([self.process])


def stop_processes(processes):
    """SIGTERM to each process still running, then SIGKILL to any that has not ended 5 s later."""
    for process in processes:
        if process.poll() is None:
            process.terminate()
    for process in processes:
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=5)


class Desktop:
    """One test's world: a network namespace, a session bus, optionally an X server with openbox and a tray
    host; the agents started into it, and the phone's connections to them."""

    def __init__(self, root):
        self.root = root
        self.processes = []
        self.agents = []
        self.watcher = None
        self.watcher_lines = []
        self._bus_folder = None
        self.env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(name, None)
        for name in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            folder = os.path.join(root, name.lower())
            os.makedirs(folder, exist_ok=True)
            self.env[name] = folder
        # No system bus: the agent must not advertise itself through the machine's Avahi daemon, which
        # publishes on the real network.
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-system-bus")
        self.namespaces = []

    def start(self, display=True, hostname=None):
        """The namespace, the bus and, with `display`, the X server; stop() ends whatever of it started.
        With `hostname`, the agents also get a host name namespace of their own with that name."""
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus()
        self.netns = self._start_namespace(hostname)
        if display:
            self.env["DISPLAY"] = self._start_display()

    # --- services ---

    def _spawn(self, args, **kwargs):
        kwargs.setdefault("env", self.env)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def _start_bus(self):
        # The bus socket path must stay short (108 bytes), whatever pytest's folder is called.
        folder = tempfile.mkdtemp(prefix="kl-bus-")
        self._bus_folder = folder
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=os.path.join(folder, "bus")))
        bus = self._spawn(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = read_line(bus.stdout, 10)
        assert address, "the private session bus did not come up"
        return address

    def _start_namespace(self, hostname):
        options, setup = ["-n"], "ip link set lo up"
        if hostname:
            options.append("-u")
            setup = f"hostname {hostname} && {setup}"
        holder = self._spawn(["unshare", *options, "--", "sh", "-c", f"{setup} && echo up && exec sleep 3600"],
                             stdout=subprocess.PIPE, text=True)
        assert read_line(holder.stdout, 10) == "up", "the network namespace did not come up"
        self.namespaces = [f"--net=/proc/{holder.pid}/ns/net"]
        if hostname:
            self.namespaces.append(f"--uts=/proc/{holder.pid}/ns/uts")
        return f"/proc/{holder.pid}/ns/net"

    def _start_display(self):
        reader, writer = os.pipe()
        try:
            self._spawn(["Xvfb", "-displayfd", str(writer), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                         "-nolisten", "tcp"], pass_fds=(writer,), stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
            os.close(writer)
            writer = None
            with os.fdopen(reader, "r") as numbers:
                reader = None
                number = read_line(numbers, 20)
        finally:
            for fd in (reader, writer):
                if fd is not None:
                    os.close(fd)
        assert number, "Xvfb did not come up"
        display = f":{number}"
        env = dict(self.env, DISPLAY=display)
        manager = [self._spawn(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]

        def managed():
            # On a loaded machine openbox can give up on a display that is still coming up: start it again.
            if manager[0].poll() is not None:
                manager[0] = self._spawn(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                 capture_output=True, text=True, timeout=10).stdout
        wait_until(managed, 30, interval=0.2, what="openbox")
        return display

    def start_tray_host(self):
        """The stand-in StatusNotifierWatcher; its registrations are collected as they come."""
        self.watcher = self._spawn([sys.executable, os.path.join(HERE, "status_notifier_watcher.py")],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        assert read_line(self.watcher.stdout, 10) == "READY", "the stand-in tray host did not come up"
        threading.Thread(target=self._collect_watcher, args=(self.watcher,), daemon=True).start()

    def _collect_watcher(self, watcher):
        for line in watcher.stdout:
            self.watcher_lines.append(line.split())

    def tray_items(self):
        """The bus names that registered a tray item with the stand-in host."""
        return [fields[1] for fields in self.watcher_lines if fields[0] == "ITEM"]

    def activate_tray_item(self, bus_name):
        """What a tray host does when the user clicks the item's icon."""
        import dbus
        bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        try:
            item = bus.get_object(bus_name, "/StatusNotifierItem", introspect=False)
            item.Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface="org.kde.StatusNotifierItem", timeout=10)
        finally:
            bus.close()

    # --- the agent ---

    def start_agent(self, block_sigterm=False):
        """The real agent in this test's namespace. With `block_sigterm` it runs with SIGTERM blocked, a copy
        that a polite quit request never reaches."""
        command = [agent_program()]
        if block_sigterm:
            command = [sys.executable, "-c",
                       "import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM}); "
                       "os.execv(sys.argv[1], sys.argv[1:])", *command]
        log_path = os.path.join(self.root, f"agent-{len(self.agents)}.log")
        with open(log_path, "w") as log:
            process = self._spawn(["nsenter", *self.namespaces, "--", *command], stdout=log, stderr=log)
        agent = Agent(process, log_path)
        self.agents.append(agent)
        return agent

    # --- the phone ---

    def socket(self, bind=None):
        """A TCP socket of this namespace: connected to the agent's port, or bound and listening on `bind`."""
        result = {}

        def make():
            try:
                libc = ctypes.CDLL(None, use_errno=True)
                with open(self.netns) as space:
                    # Only this thread moves: the socket stays in the namespace it was made in.
                    if libc.setns(space.fileno(), CLONE_NEWNET) != 0:
                        raise OSError(ctypes.get_errno(), "setns")
                if bind is None:
                    result["socket"] = socket.create_connection(("127.0.0.1", PORT), timeout=5)
                else:
                    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                    sock.bind(bind)
                    sock.listen()
                    result["socket"] = sock
            except OSError as error:
                result["error"] = error

        thread = threading.Thread(target=make)
        thread.start()
        thread.join(15)
        if "error" in result:
            raise result["error"]
        return result["socket"]

    def connect(self, token=None):
        headers = [("X-Keyloom-Token", token)] if token is not None else []
        return websockets.connect(f"ws://127.0.0.1:{PORT}/", sock=self.socket(), extra_headers=headers,
                                  open_timeout=10, close_timeout=2, max_size=8 * 1024 * 1024, ping_interval=None)

    async def exchange(self, message, token=None):
        """Sends one request on a fresh connection; returns the reply to it."""
        async with self.connect(token) as ws:
            await ws.send(json.dumps(message))
            while True:
                reply = json.loads(await asyncio.wait_for(ws.recv(), 15))
                if reply.get("id") == message["id"]:
                    return reply

    def served(self):
        """True once the agent answers a phone's request on 9847 (an unauthorized deck.sync)."""
        try:
            reply = asyncio.run(self.exchange(request("deck.sync")))
        except (OSError, websockets.exceptions.WebSocketException, TimeoutError):
            return False
        return reply["type"] == "app.error" and reply["payload"]["code"] == "unauthorized"

    # --- the screen ---

    def x(self, args):
        return subprocess.run(args, env=self.env, check=True, capture_output=True, text=True, timeout=15).stdout

    def screenshot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env, check=True,
                              capture_output=True, timeout=15).stdout
        assert len(data) == SCREEN[0] * SCREEN[1] * 3
        return Image(*SCREEN, data)

    def screen_qr_codes(self):
        """The QR codes on the screen, read from a screenshot of the whole screen."""
        path = os.path.join(self.root, "screen.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, capture_output=True, timeout=15)
        decoded = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", path],
                                 env=self.env, capture_output=True, text=True, timeout=15)
        return [line for line in decoded.stdout.splitlines() if line]

    def pairing_url(self, timeout=15, other_than=None):
        """The pairing URL that the QR code on the screen holds, once one (different from `other_than`) shows."""
        def shown():
            codes = [c for c in self.screen_qr_codes() if c != other_than]
            return codes[0] if len(codes) == 1 else None
        return wait_until(shown, timeout, interval=0.3, what="a pairing QR code on the screen")

    def visible_windows(self):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=self.env,
                                capture_output=True, text=True, timeout=15)
        return result.stdout.split()

    def editor_windows(self):
        """The deck editor's windows on the screen: "Edit Deck", with whatever the window system adds."""
        # xdotool fails when it finds none.
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Edit Deck"], env=self.env,
                              capture_output=True, text=True, timeout=15).stdout.split()

    def editor_window(self, timeout=20):
        def shown():
            found = self.editor_windows()
            return found if len(found) == 1 else None
        return Window(self, wait_until(shown, timeout, what="the deck editor on the screen")[0])

    def menu_window(self, timeout=15):
        ids = wait_until(self.visible_windows, timeout, what="the menu window on the screen")
        assert len(ids) == 1, ids
        return Window(self, ids[0])

    def window_type(self, window):
        return self.x(["xprop", "-id", window.id, "_NET_WM_WINDOW_TYPE"]).split("=")[-1].strip()

    # --- the end ---

    def stop(self):
        # The agents first, while their bus and X server still run; then the services, newest first.
        stop_processes([agent.process for agent in self.agents])
        stop_processes(list(reversed(self.processes)))
        for process in self.processes:
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        if self._bus_folder is None:
            return
        with contextlib.suppress(OSError):
            for name in os.listdir(self._bus_folder):
                os.unlink(os.path.join(self._bus_folder, name))
            os.rmdir(self._bus_folder)


def request(type_, **payload):
    return {"type": type_, "id": str(uuid.uuid4()).upper(), "payload": payload}


def pair_request(secret, method, name="Test Phone"):
    return request("pair.request", method=method, secret=secret, deviceName=name,
                   deviceId=str(uuid.uuid4()).upper())


def pairing_code(url):
    """The code in a pairing URL (keyloom://pair?v=1&name=…&code=…)."""
    parsed = urllib.parse.urlsplit(url)
    query = urllib.parse.parse_qs(parsed.query)
    assert (parsed.scheme, parsed.netloc, query.get("v")) == ("keyloom", "pair", ["1"]), url
    assert query.get("name", [""])[0], url
    return query["code"][0]
