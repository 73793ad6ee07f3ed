"""Shared pieces of the connection service's black-box suite: the test bed process, pairing, file locks
and a raw WebSocket client."""

import asyncio
import contextlib
import fcntl
import json
import os
import queue
import socket
import struct
import subprocess
import tempfile
import threading
import time
import uuid

import pytest
import websockets

UPGRADE_REQUEST = (
    b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
)


def find_testbed():
    path = os.environ.get("KEYLOOM_LISTENER_TESTBED")
    if not path:
        pytest.skip("KEYLOOM_LISTENER_TESTBED is not set")
    return path


class Testbed:
    """One keyloom-listener-testbed process; its output lines are read on a thread of their own."""

    def __init__(self, args, env=None):
        self.process = subprocess.Popen(
            [find_testbed(), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.port = None

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_for_line(self, predicate, timeout=20.0):
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            seen.append(line)
            if predicate(line):
                return line
        raise AssertionError(f"no such line from the test bed; saw {seen!r}")

    def wait_until_ready(self):
        line = self.wait_for_line(lambda l: l.startswith("READY "))
        self.port = int(line.split()[1])
        return self.port

    def control(self, command, timeout=20.0):
        """Sends one control line; returns the test bed's answer line (READY/ERROR lines are passed over)."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.wait_for_line(lambda l: not l.startswith(("READY ", "ERROR ")), timeout)

    def secrets(self):
        """The PIN and pairing code on show."""
        _, pin, code = self.control("secrets").split(" ")
        return pin, code

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)


def testbed_environment(root):
    """Fresh data and state folders: every test bed starts with no decks and no paired device file."""
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        folder = os.path.join(root, name.lower())
        os.makedirs(folder, exist_ok=True)
        env[name] = folder
    return env


@pytest.fixture
def testbed_env(tmp_path):
    return testbed_environment(str(tmp_path))


@pytest.fixture
def start_testbed(testbed_env):
    started = []

    def start(*args, keyring=False, env=None):
        options = ["--host", "127.0.0.1", *args]
        if not keyring:
            options.append("--file-store")
        tool = os.environ.get("KEYLOOM_SHORTCUTS_TOOL")
        if tool:
            options += ["--shortcuts-tool", tool]
        testbed = Testbed(options, env or testbed_env)
        started.append(testbed)
        return testbed

    yield start
    for testbed in started:
        testbed.stop()


@pytest.fixture
def testbed(start_testbed):
    bed = start_testbed("--port", "0")
    bed.wait_until_ready()
    return bed


def frame(opcode, payload, final=True):
    """A client frame: masked, as RFC 6455 wants from a client."""
    header = bytes([(0x80 if final else 0) | opcode])
    length = len(payload)
    if length < 126:
        header += bytes([0x80 | length])
    elif length <= 0xFFFF:
        header += bytes([0x80 | 126]) + struct.pack("!H", length)
    else:
        header += bytes([0x80 | 127]) + struct.pack("!Q", length)
    mask = os.urandom(4)
    return header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class RawClient:
    """A WebSocket client on a plain socket, for what a library client will not send."""

    def __init__(self, port, timeout=10.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def response_status(self):
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        return int(head.split(b" ")[1])

    def upgrade(self, extra=b""):
        self.send(UPGRADE_REQUEST + extra + b"\r\n")
        return self.response_status()

    def next_frame(self):
        while True:
            if len(self.buffer) >= 2:
                length = self.buffer[1] & 0x7F
                offset = 2
                if length == 126 and len(self.buffer) >= 4:
                    length, offset = struct.unpack("!H", self.buffer[2:4])[0], 4
                elif length == 127 and len(self.buffer) >= 10:
                    length, offset = struct.unpack("!Q", self.buffer[2:10])[0], 10
                if length < 126 or offset > 2:
                    if len(self.buffer) >= offset + length:
                        opcode = self.buffer[0] & 0x0F
                        payload = self.buffer[offset:offset + length]
                        self.buffer = self.buffer[offset + length:]
                        return opcode, payload
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk

    def close_code(self):
        """The code of the server's close frame; messages before it are passed over."""
        while (received := self.next_frame()) is not None:
            opcode, payload = received
            if opcode == 0x8:
                return struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None
        return None

    def wait_closed(self):
        try:
            while self.sock.recv(65536):
                pass
        except ConnectionResetError:
            pass
        return True

    def close(self):
        self.sock.close()


def request(type_, **payload):
    return {"type": type_, "id": str(uuid.uuid4()).upper(), "payload": payload}


def connect(port, token=None, headers=()):
    headers = list(headers)
    if token is not None:
        headers.append(("X-Keyloom-Token", token))
    return websockets.connect(f"ws://127.0.0.1:{port}/", extra_headers=headers, open_timeout=10,
                              close_timeout=2, max_size=4 * 1024 * 1024, ping_interval=None)


async def recv_json(ws, timeout=10):
    return json.loads(await asyncio.wait_for(ws.recv(), timeout))


async def no_message_within(ws, seconds=0.5):
    """True when nothing arrives in `seconds` (used only after a later request proves order)."""
    try:
        await asyncio.wait_for(ws.recv(), seconds)
    except asyncio.TimeoutError:
        return True
    return False


def pair_request(secret, method="pin", device_id=None, name="Test Phone"):
    return request("pair.request", method=method, secret=secret, deviceName=name,
                   deviceId=device_id or str(uuid.uuid4()).upper())


async def pair(port, secret, method="pin", device_id=None, name="Test Phone"):
    """Pairs over a connection without a token; returns the reply."""
    async with connect(port) as ws:
        message = pair_request(secret, method, device_id, name)
        await ws.send(json.dumps(message))
        reply = await recv_json(ws)
        assert reply["id"] == message["id"]
        return reply


def paired_token(bed):
    """Pairs one phone with the PIN on show; returns its token."""
    pin, _ = bed.secrets()
    reply = asyncio.run(pair(bed.port, pin))
    assert reply["type"] == "pair.ok", reply
    return reply["payload"]["token"]


@pytest.fixture
def paired(testbed):
    """A running test bed with one paired phone: (bed, token)."""
    return testbed, paired_token(testbed)


def keyring_lock_path():
    """The lock the keyring item's other tests take too."""
    return os.path.join(tempfile.gettempdir(), "keyloom-paired-devices-item.lock")


def default_sink_lock_path():
    """The lock the default sink's other tests take too."""
    return os.path.join(os.environ.get("XDG_RUNTIME_DIR") or tempfile.gettempdir(), "keyloom-default-sink.lock")


@contextlib.contextmanager
def service_lock(path):
    """One test at a time uses a shared service item (the default sink, the keyring item); ctest runs in parallel."""
    with open(path, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)
