"""What strangers on the network can make the agent hold, and for how long: handshakes, connections without the
paired token, peers that do not read, refused sockets. The phone's own address is 127.0.0.1; strangers come from
other loopback addresses, as other devices on the network would."""

import asyncio
import json
import os
import selectors
import socket
import threading
import time

from conftest import UPGRADE_REQUEST, connect, frame, paired_token, recv_json, request

TOKENLESS_HEAD = UPGRADE_REQUEST + b"\r\n"
HELD_SOURCE = "127.0.0.2"
SLOW_SOURCES = ("127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6")


class Flood:
    """On a thread of its own, until stopped: `held` tokenless WebSocket connections from HELD_SOURCE, each opened
    again at once when refused or closed; and slow upgrade heads from SLOW_SOURCES, `slow_per_source` from each,
    that send one byte every `trickle` seconds and are opened again at once when closed."""

    def __init__(self, port, held=70, slow_per_source=4, trickle=0.1):
        self.port = port
        self.trickle = trickle
        self.selector = selectors.DefaultSelector()
        self.stopping = threading.Event()
        self.opened = 0
        self.upgraded = 0
        self.refused = 0
        for _ in range(held):
            self._open("held", HELD_SOURCE)
        for source in SLOW_SOURCES:
            for _ in range(slow_per_source):
                self._open("slow", source)
        self.thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join(10)
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()

    def _open(self, kind, source):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.bind((source, 0))
        sock.connect_ex(("127.0.0.1", self.port))
        self.opened += 1
        state = {"kind": kind, "source": source, "connected": False, "reply": b""}
        self.selector.register(sock, selectors.EVENT_READ | selectors.EVENT_WRITE, state)

    def _reopen(self, sock, state):
        self.selector.unregister(sock)
        sock.close()
        if not self.stopping.is_set():
            self._open(state["kind"], state["source"])

    def _run(self):
        next_trickle = time.monotonic() + self.trickle
        deadline = time.monotonic() + 120  # a bound, should the test never stop it
        while not self.stopping.is_set() and time.monotonic() < deadline:
            for key, events in self.selector.select(timeout=0.01):
                sock, state = key.fileobj, key.data
                try:
                    if events & selectors.EVENT_WRITE and not state["connected"]:
                        state["connected"] = True
                        sock.send(TOKENLESS_HEAD if state["kind"] == "held" else b"GET / HTTP/1.1\r\nX-Pad: ")
                        self.selector.modify(sock, selectors.EVENT_READ, state)
                    elif events & selectors.EVENT_READ:
                        data = sock.recv(65536)
                        if not data:
                            raise ConnectionResetError
                        if state["kind"] == "held" and len(state["reply"]) < 12:
                            state["reply"] += data
                            if state["reply"].startswith(b"HTTP/1.1 101"):
                                self.upgraded += 1
                            elif state["reply"].startswith(b"HTTP/1.1 503"):
                                self.refused += 1
                except OSError:
                    self._reopen(sock, state)
            if time.monotonic() >= next_trickle:
                next_trickle += self.trickle
                for key in list(self.selector.get_map().values()):
                    if key.data["kind"] == "slow" and key.data["connected"]:
                        try:
                            key.fileobj.send(b"p")
                        except OSError:
                            self._reopen(key.fileobj, key.data)


async def sync_decks(port, token):
    async with connect(port, token) as phone:
        sync = request("deck.sync")
        await phone.send(json.dumps(sync))
        return await recv_json(phone, timeout=5)


def test_the_paired_phone_gets_in_past_tokenless_connections_and_slow_heads(paired):
    bed, token = paired
    assert asyncio.run(sync_decks(bed.port, token))["type"] == "decks.snapshot"  # the decks are built once

    with Flood(bed.port) as flood:
        time.sleep(1.5)
        for _ in range(3):
            started = time.monotonic()
            reply = asyncio.run(sync_decks(bed.port, token))
            took = time.monotonic() - started
            assert reply["type"] == "decks.snapshot"
            assert took < 1.0, f"the phone waited {took:.2f} s"
            time.sleep(0.2)
        assert flood.upgraded > 0 and flood.refused > 0, "the flood never reached the agent"


def test_a_silent_tokenless_connection_is_closed_at_its_idle_deadline(start_testbed):
    bed = start_testbed("--port", "0", "--unpaired-idle-timeout-ms", "1000")
    port = bed.wait_until_ready()
    token = paired_token(bed)

    async def keep_talking(ws, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            sync = request("deck.sync")
            await ws.send(json.dumps(sync))
            assert (await recv_json(ws))["id"] == sync["id"]
            await asyncio.sleep(0.25)

    async def run():
        async with connect(port, token) as phone, connect(port) as talking:
            started = time.monotonic()
            silent = await connect(port)
            talk = asyncio.ensure_future(keep_talking(talking, 2.0))
            await asyncio.wait_for(silent.wait_closed(), 10)
            assert time.monotonic() - started >= 0.95
            assert silent.close_code == 1000
            await talk
            # One that talks, and the paired phone, stay past the deadline.
            await asyncio.sleep(0.3)
            sync = request("deck.sync")
            await phone.send(json.dumps(sync))
            assert (await recv_json(phone))["type"] == "decks.snapshot"
            await talking.send(json.dumps(request("deck.sync")))
            assert (await recv_json(talking))["type"] == "app.error"
    asyncio.run(run())


def test_a_peer_that_does_not_read_is_closed_at_the_unsent_cap(start_testbed):
    cap = 1024 * 1024
    bed = start_testbed("--port", "0", "--max-unsent-bytes", str(cap))
    port = bed.wait_until_ready()
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.settimeout(10)
    sock.connect(("127.0.0.1", port))
    try:
        sock.sendall(TOKENLESS_HEAD)
        # The refusal repeats the bundle id: each request makes the agent owe 256 KiB.
        launch = frame(0x1, json.dumps(request("app.launch", bundleId="x" * (256 * 1024))).encode())
        closed = False
        for _ in range(120):
            try:
                sock.sendall(launch)
            except OSError:
                closed = True
                break
        # Whatever was sent before the end may still be read; then the connection is gone.
        read = 0
        while not closed and read < 64 * cap:
            try:
                chunk = sock.recv(1 << 20)
            except socket.timeout:
                break
            except OSError:
                closed = True
                break
            if not chunk:
                closed = True
            read += len(chunk)
        assert closed, f"still open after reading {read} bytes"
    finally:
        sock.close()


def descriptor_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def test_descriptors_stay_bounded_through_a_thousand_refused_connects(paired):
    bed, token = paired
    pid = bed.process.pid
    assert asyncio.run(sync_decks(bed.port, token))["type"] == "decks.snapshot"
    baseline = descriptor_count(pid)
    peak = [baseline]
    sampling = threading.Event()

    def sample():
        while not sampling.is_set():
            peak[0] = max(peak[0], descriptor_count(pid))
            time.sleep(0.002)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    held, window = [], []
    try:
        # Every place a stranger can take is taken; each connect after that is refused.
        for _ in range(64):
            held.append(socket.create_connection(("127.0.0.1", bed.port), timeout=5, source_address=(HELD_SOURCE, 0)))
            held[-1].sendall(TOKENLESS_HEAD)
        time.sleep(0.3)
        for _ in range(1000):
            try:
                sock = socket.create_connection(("127.0.0.1", bed.port), timeout=5,
                                                source_address=(HELD_SOURCE, 0))
                sock.sendall(TOKENLESS_HEAD)
            except OSError:
                continue
            # The stranger keeps its side open, so the agent's side waits for it.
            window.append(sock)
            if len(window) > 200:
                window.pop(0).close()
        time.sleep(0.5)
    finally:
        sampling.set()
        sampler.join(5)
        for sock in held + window:
            sock.close()
    # Handshakes, both pools and the refusals that wait for their answer to leave, with room to spare.
    assert peak[0] - baseline <= 90, f"{peak[0] - baseline} descriptors over the {baseline} at rest"
    assert asyncio.run(sync_decks(bed.port, token))["type"] == "decks.snapshot"
