"""Shared pieces of the listener's black-box suite: the test bed process and a raw WebSocket client."""

import os
import queue
import socket
import struct
import subprocess
import threading
import time

import pytest

PAIRED_TOKEN = "blackbox-paired-token"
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

    def __init__(self, args):
        self.process = subprocess.Popen(
            [find_testbed(), "--paired-token", PAIRED_TOKEN, *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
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

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)


@pytest.fixture
def start_testbed():
    started = []

    def start(*args):
        testbed = Testbed(["--host", "127.0.0.1", *args])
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
