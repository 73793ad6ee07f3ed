"""Pairing as phones drive it against the real pairing service: PIN and QR, refusals, lockout,
re-pairing and replacement, unpairing, the pushed snapshot, and the paired device in the keyring."""

import asyncio
import json
import subprocess
import uuid

import pytest

from conftest import (connect, keyring_lock_path, no_message_within, pair, pair_request, recv_json, request,
                      service_lock)

UNAUTHORIZED = "Missing or invalid X-Keyloom-Token header"
ALREADY_PAIRED = "This computer is already paired. Show the pairing code again or Unpair to add a new device."
PING_TS = "2026-01-02T03:04:05Z"


def wrong_pin(pin):
    return f"{(int(pin) + 1) % 1000000:06d}"


async def first_reply(ws, message):
    await ws.send(json.dumps(message))
    reply = await recv_json(ws)
    assert reply["id"] == message["id"]
    return reply


def test_a_phone_pairs_by_pin_and_its_token_works_on_a_new_connection_only(testbed):
    async def run():
        pin, code = testbed.secrets()
        async with connect(testbed.port) as old:
            reply = await first_reply(old, pair_request(pin, name="Pixel"))
            assert reply["type"] == "pair.ok"
            token = reply["payload"]["token"]
            assert token
            # The connection that paired keeps the token it opened with (none).
            refused = await first_reply(old, request("deck.sync"))
            assert refused["type"] == "app.error" and refused["payload"]["code"] == "unauthorized"

        async with connect(testbed.port, token) as new:
            snapshot = await first_reply(new, request("deck.sync"))
            assert snapshot["type"] == "decks.snapshot"

        # The secrets on show changed with the pairing: neither pairs again.
        assert testbed.secrets() != (pin, code)
        again = await pair(testbed.port, pin)
        assert again["type"] == "pair.fail"
    asyncio.run(run())


REFUSALS = [
    (request("deck.sync"), {"type": "app.error",
                            "payload": {"bundleId": "", "code": "unauthorized", "message": UNAUTHORIZED}}),
    (request("ping", ts=PING_TS), None),
    (request("app.icon.request", bundleIds=["org.example.App"]), None),
    (request("app.launch", bundleId="org.example.App"),
     {"type": "app.error", "payload": {"bundleId": "org.example.App", "code": "unauthorized",
                                       "message": UNAUTHORIZED}}),
    (request("app.focus", bundleId="org.example.App"),
     {"type": "app.error", "payload": {"bundleId": "org.example.App", "code": "unauthorized",
                                       "message": UNAUTHORIZED}}),
    (request("action.run", actionId="volume.up"),
     {"type": "action.error", "payload": {"actionId": "volume.up", "code": "unauthorized",
                                          "message": UNAUTHORIZED}}),
    (request("shortcut.run", shortcutIdentifier="0F3E0C3A-1C6B-4A53-9C47-3D0F2A7C5B11"),
     {"type": "shortcut.error", "payload": {"shortcutIdentifier": "0F3E0C3A-1C6B-4A53-9C47-3D0F2A7C5B11",
                                            "code": "unauthorized", "message": UNAUTHORIZED}}),
]


@pytest.mark.parametrize("token_kind", ["none", "unknown"])
def test_requests_without_a_valid_token_are_refused_row_by_row(paired, token_kind):
    bed, _ = paired
    token = None if token_kind == "none" else "not-a-paired-token"

    async def run():
        async with connect(bed.port, token) as ws:
            for message, expected in REFUSALS:
                await ws.send(json.dumps(message))
                if expected is None:
                    continue
                reply = await recv_json(ws)
                # A request without a reply is passed over: the next reply is for this request.
                assert reply["id"] == message["id"], (message["type"], reply)
                assert {"type": reply["type"], "payload": reply["payload"]} == expected, message["type"]
            # pair.request needs no token (here refused as already paired, which is an answer).
            reply = await first_reply(ws, pair_request("000000"))
            assert reply["type"] == "pair.fail"
            assert reply["payload"] == {"reason": "already_paired", "message": ALREADY_PAIRED}
    asyncio.run(run())


def test_a_pushed_snapshot_after_a_save_reaches_only_authorised_connections(paired):
    bed, token = paired

    async def run():
        async with connect(bed.port, token) as phone, connect(bed.port) as stranger, \
                connect(bed.port, "not-a-paired-token") as impostor:
            # Each connection is served once before the save, so all three are open and registered.
            sync = request("deck.sync")
            assert (await first_reply(phone, sync))["type"] == "decks.snapshot"
            for ws in (stranger, impostor):
                assert (await first_reply(ws, request("deck.sync")))["type"] == "app.error"

            assert bed.control("save deck gaming") == "SAVED"
            push = await recv_json(phone)
            assert push["type"] == "decks.snapshot"
            assert push["id"] != sync["id"]
            assert len(push["payload"]["decks"]) == 2

            for ws in (stranger, impostor):
                later = request("deck.sync")
                reply = await first_reply(ws, later)
                assert reply["type"] == "app.error"
    asyncio.run(run())


def test_unpairing_cuts_off_open_connections_and_old_secrets(paired):
    bed, token = paired

    async def run():
        async with connect(bed.port, token) as phone:
            assert (await first_reply(phone, request("deck.sync")))["type"] == "decks.snapshot"
            assert bed.control("unpair") == "UNPAIRED"
            focus = request("app.focus", bundleId="org.example.App")
            reply = await first_reply(phone, focus)
            assert reply["type"] == "app.error" and reply["payload"]["code"] == "unauthorized"
            # No push reaches a connection whose token is gone.
            assert bed.control("save deck streaming") == "SAVED"
            assert await no_message_within(phone)
        async with connect(bed.port, token) as again:
            assert (await first_reply(again, request("deck.sync")))["type"] == "app.error"
        # Unpaired: any phone with the PIN now on show pairs.
        pin, _ = bed.secrets()
        assert (await pair(bed.port, pin))["type"] == "pair.ok"
    asyncio.run(run())


def test_five_wrong_pins_lock_out_the_pin_but_not_the_code(testbed):
    async def run():
        pin, code = testbed.secrets()
        async with connect(testbed.port) as ws:
            for attempt in range(1, 6):
                reply = await first_reply(ws, pair_request(wrong_pin(pin)))
                if attempt < 5:
                    assert reply["payload"] == {"reason": "invalid_pin", "message": "Invalid PIN"}
                else:
                    assert reply["payload"] == {"reason": "lockout", "message": "Too many failed PIN attempts"}
            right = await first_reply(ws, pair_request(pin))
            assert right["payload"] == {"reason": "lockout", "message": "Too many failed PIN attempts"}
            for _ in range(7):
                wrong_code = await first_reply(ws, pair_request("not-the-code", method="qr"))
                assert wrong_code["payload"] == {"reason": "invalid_code", "message": "Invalid pairing code"}
            by_code = await first_reply(ws, pair_request(code, method="qr"))
            assert by_code["type"] == "pair.ok"
        # The pairing reset the count: the paired phone pairs again with the new PIN.
        new_pin, _ = testbed.secrets()
        assert new_pin != pin
    asyncio.run(run())


def test_the_paired_phone_pairs_again_and_its_old_token_stops_working(testbed):
    async def run():
        phone_id = str(uuid.uuid4()).upper()
        pin, _ = testbed.secrets()
        first = await pair(testbed.port, pin, device_id=phone_id)
        old_token = first["payload"]["token"]

        # Another phone is refused whatever its secret, and that is not counted as a wrong PIN.
        pin, code = testbed.secrets()
        for secret, method in [(pin, "pin"), (code, "qr"), ("123", "pin")] * 2:
            other = await pair(testbed.port, secret, method=method)
            assert other["payload"] == {"reason": "already_paired", "message": ALREADY_PAIRED}

        again = await pair(testbed.port, pin, device_id=phone_id)
        assert again["type"] == "pair.ok"
        new_token = again["payload"]["token"]
        assert new_token != old_token
        async with connect(testbed.port, old_token) as old, connect(testbed.port, new_token) as new:
            assert (await first_reply(old, request("deck.sync")))["type"] == "app.error"
            assert (await first_reply(new, request("deck.sync")))["type"] == "decks.snapshot"
    asyncio.run(run())


def test_showing_the_pairing_code_lets_a_second_phone_replace_the_first(paired):
    testbed, first_token = paired

    async def run():
        async with connect(testbed.port, first_token) as replaced:
            assert (await first_reply(replaced, request("deck.sync")))["type"] == "decks.snapshot"
            _, _, code = testbed.control("show pairing code").split(" ")
            second = await pair(testbed.port, code, method="qr", name="Second")
            assert second["type"] == "pair.ok"
            second_token = second["payload"]["token"]
            # The replaced phone's open connection gets no more pushes.
            assert testbed.control("save deck gaming") == "SAVED"
            assert await no_message_within(replaced)
        async with connect(testbed.port, first_token) as first, connect(testbed.port, second_token) as new:
            assert (await first_reply(first, request("deck.sync")))["type"] == "app.error"
            assert (await first_reply(new, request("deck.sync")))["type"] == "decks.snapshot"
        # The replacement was used up: a third phone is refused again.
        pin, _ = testbed.secrets()
        third = await pair(testbed.port, pin, name="Third")
        assert third["payload"]["reason"] == "already_paired"
    asyncio.run(run())


def keyring_item():
    run = subprocess.run(["secret-tool", "lookup", "service", "io.keyloom.Agent.paired-devices",
                          "account", "paired-devices"], capture_output=True, text=True, timeout=20)
    return run.stdout.strip() if run.returncode == 0 else ""


def test_the_paired_device_is_kept_in_the_keyring_until_unpaired(start_testbed):
    with service_lock(keyring_lock_path()):
        bed = start_testbed("--port", "0", keyring=True)
        bed.wait_until_ready()
        # Whatever an earlier run left behind goes first.
        assert bed.control("unpair") == "UNPAIRED"
        device_id = str(uuid.uuid4()).upper()
        pin, _ = bed.secrets()
        reply = asyncio.run(pair(bed.port, pin, device_id=device_id, name="Keyring Phone"))
        assert reply["type"] == "pair.ok"

        stored = json.loads(keyring_item())
        assert isinstance(stored, list) and len(stored) == 1
        device = stored[0]
        assert device["id"].upper() == device_id and device["name"] == "Keyring Phone"
        assert isinstance(device["pairedAt"], (int, float)) and not isinstance(device["pairedAt"], bool)
        assert device.get("token")

        # A new agent reads the device back and accepts its token.
        bed.stop()
        restarted = start_testbed("--port", "0", keyring=True)
        restarted.wait_until_ready()

        async def accepted():
            async with connect(restarted.port, reply["payload"]["token"]) as ws:
                return (await first_reply(ws, request("deck.sync")))["type"]
        assert asyncio.run(accepted()) == "decks.snapshot"

        assert restarted.control("unpair") == "UNPAIRED"
        assert keyring_item() == ""


def test_two_phones_racing_with_the_same_pin_pair_only_one(testbed):
    async def run():
        pin, _ = testbed.secrets()
        async with connect(testbed.port) as first, connect(testbed.port) as second:
            requests = [pair_request(pin, name="First"), pair_request(pin, name="Second")]
            await asyncio.gather(first.send(json.dumps(requests[0])), second.send(json.dumps(requests[1])))
            replies = await asyncio.gather(recv_json(first), recv_json(second))
        assert sorted(reply["type"] for reply in replies) == ["pair.fail", "pair.ok"]
        refused = next(reply for reply in replies if reply["type"] == "pair.fail")
        assert refused["payload"]["reason"] == "already_paired"
    asyncio.run(run())
