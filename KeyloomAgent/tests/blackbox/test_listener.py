"""The listener as a phone meets it, through the test bed's controls: token header, replies, limits, port
conflicts. The real agent's own answers (WebSocket pings, an oversized upgrade) are in test_agent.py."""

import asyncio
import json
import socket

import pytest
import websockets.exceptions

from conftest import RawClient, connect, frame, recv_json, request

MIB = 1024 * 1024
PING_TS = "2026-01-02T03:04:05Z"
PAIRED = object()


@pytest.mark.parametrize("headers, authorised", [
    ([("X-Keyloom-Token", PAIRED)], True),
    ([("x-keyloom-TOKEN", PAIRED)], True),
    ([("X-Keyloom-Token", PAIRED), ("X-Keyloom-Token", "someone-else")], True),
    ([("X-Keyloom-Token", "someone-else"), ("x-keyloom-token", PAIRED)], False),
    ([("X-Keyloom-Token", ""), ("X-Keyloom-Token", PAIRED)], False),
    ([], False),
], ids=["exact", "any-case", "first-of-two-wins", "later-paired-ignored", "empty-is-none", "absent"])
def test_the_first_token_header_decides(paired, headers, authorised):
    bed, token = paired
    headers = [(name, token if value is PAIRED else value) for name, value in headers]

    async def run():
        async with connect(bed.port, headers=headers) as ws:
            sync = request("deck.sync")
            await ws.send(json.dumps(sync))
            reply = await recv_json(ws)
            assert reply["id"] == sync["id"]
            if authorised:
                assert reply["type"] == "decks.snapshot"
            else:
                assert reply["type"] == "app.error"
                assert reply["payload"] == {"bundleId": "", "code": "unauthorized",
                                            "message": "Missing or invalid X-Keyloom-Token header"}
    asyncio.run(run())


def test_frames_without_a_reply_are_passed_over_in_order(paired):
    bed, token = paired

    async def run():
        async with connect(bed.port, token) as phone, connect(bed.port) as stranger:
            binary_sync = request("deck.sync")
            text_sync = request("deck.sync")
            for message in ["not json", json.dumps(request("no.such.type")), "",
                            json.dumps(request("app.launch", bundle=1)), b"",
                            json.dumps(binary_sync).encode(), json.dumps(text_sync)]:
                await phone.send(message)
            assert (await recv_json(phone))["id"] == binary_sync["id"]
            assert (await recv_json(phone))["id"] == text_sync["id"]

            # Without the paired token a ping gets no answer; the request after it does.
            sync = request("deck.sync")
            await stranger.send(json.dumps(request("ping", ts=PING_TS)))
            await stranger.send(json.dumps(sync))
            reply = await recv_json(stranger)
            assert (reply["id"], reply["type"]) == (sync["id"], "app.error")

            ping = request("ping", ts=PING_TS)
            await phone.send(json.dumps(ping))
            pong = await recv_json(phone)
            assert (pong["id"], pong["type"]) == (ping["id"], "pong")
    asyncio.run(run())


def test_a_message_of_the_largest_size_is_served_and_one_byte_more_closes(paired):
    bed, token = paired

    async def run():
        async with connect(bed.port, token) as ws:
            sync = request("deck.sync")
            text = json.dumps(sync)
            sync["pad"] = "p" * (MIB - len(text) - len(', "pad": ""'))
            largest = json.dumps(sync)
            assert len(largest) == MIB
            await ws.send(largest)
            assert (await recv_json(ws))["id"] == sync["id"]

            await ws.send(largest + " ")
            with pytest.raises(websockets.exceptions.ConnectionClosed) as closed:
                await asyncio.wait_for(ws.recv(), 10)
            assert closed.value.rcvd is not None and closed.value.rcvd.code == 1009
    asyncio.run(run())


def test_connections_without_the_paired_token_are_refused_past_their_pool(paired):
    bed, token = paired

    async def run():
        strangers = [await connect(bed.port) for _ in range(8)]
        try:
            with pytest.raises(websockets.exceptions.InvalidStatusCode) as refused:
                await connect(bed.port)
            assert refused.value.status_code == 503
            # The paired phone has a pool of its own.
            async with connect(bed.port, token) as phone:
                await phone.send(json.dumps(request("deck.sync")))
                assert (await recv_json(phone))["type"] == "decks.snapshot"
            await strangers.pop().close()
            async with connect(bed.port) as admitted:
                await admitted.send(json.dumps(request("deck.sync")))
                assert (await recv_json(admitted))["type"] == "app.error"
        finally:
            for ws in strangers:
                await ws.close()
    asyncio.run(run())


def test_a_burst_past_the_queue_closes_with_policy_violation(paired):
    bed, token = paired
    # deck.sync awaits the deck store: the burst arrives while the first one is being served.
    client = RawClient(bed.port)
    assert client.upgrade(f"X-Keyloom-Token: {token}\r\n".encode()) == 101
    burst = json.dumps(request("deck.sync")).encode()
    client.send(b"".join(frame(0x1, burst) for _ in range(200)))
    assert client.close_code() == 1008
    client.close()


def test_a_handshake_that_does_not_finish_in_time_is_closed(start_testbed):
    bed = start_testbed("--port", "0", "--handshake-timeout-ms", "300")
    port = bed.wait_until_ready()
    client = RawClient(port)
    client.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    assert client.wait_closed()
    client.close()


def hold_port():
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.bind(("127.0.0.1", 0))
    holder.listen()
    return holder, holder.getsockname()[1]


def in_use_text(port):
    return f"Port {port} is already in use. Quit the other Keyloom Agent first."


def test_a_port_held_by_another_process_is_retried_eight_times(start_testbed):
    holder, port = hold_port()
    try:
        bed = start_testbed("--port", str(port))
        bed.wait_for_line(lambda line: line == f"ERROR 8 {in_use_text(port)}")
        assert bed.process.poll() is None
        # The menu's view of it: the last error stays after the retries are spent.
        assert bed.control("last error") == f"LAST_ERROR 8 {in_use_text(port)}"
    finally:
        holder.close()


def test_freeing_the_port_during_the_retries_recovers(start_testbed):
    holder, port = hold_port()
    try:
        bed = start_testbed("--port", str(port))
        bed.wait_for_line(lambda line: line == f"ERROR 2 {in_use_text(port)}")
    finally:
        holder.close()
    assert bed.wait_until_ready() == port

    async def run():
        async with connect(port) as ws:
            await ws.send(json.dumps(request("deck.sync")))
            assert (await recv_json(ws))["type"] == "app.error"
    asyncio.run(run())
