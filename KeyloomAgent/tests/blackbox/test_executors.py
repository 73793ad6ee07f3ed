"""The routes that reach the live executors, as a paired phone drives them: decks, ping, icons, app
launch from a desktop entry, volume on the test sink, and a Shortcut through the Shortcuts tool."""

import asyncio
import datetime
import json
import os
import re
import struct
import subprocess
import time
import uuid
import zlib

import pytest

from conftest import connect, default_sink_lock_path, paired_token, recv_json, request, service_lock

SHORTCUT_ID = "6B1F0E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B"
APP_ID = "org.keyloom.BlackboxMarker"


def png(width=8, height=8, rgb=(200, 30, 30)):
    def chunk(kind, data):
        return struct.pack("!I", len(data)) + kind + data + struct.pack("!I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack("!IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


@pytest.fixture
def desktop(testbed_env, tmp_path):
    """A desktop entry with an icon file and an Exec that leaves a marker, and a Shortcut file with an icon."""
    data = testbed_env["XDG_DATA_HOME"]
    icon = tmp_path / "art" / "marker.png"
    icon.parent.mkdir()
    icon.write_bytes(png())
    marker = tmp_path / "launched"
    script = tmp_path / "launch.sh"
    script.write_text(f"#!/bin/sh\necho launched > '{marker}'\n")
    script.chmod(0o755)
    applications = os.path.join(data, "applications")
    os.makedirs(applications)
    with open(os.path.join(applications, APP_ID + ".desktop"), "w") as entry:
        entry.write(f"[Desktop Entry]\nType=Application\nName=Blackbox Marker\nExec={script}\nIcon={icon}\n")
    shortcut_marker = tmp_path / "shortcut-ran"
    shortcuts = os.path.join(data, "KeyloomAgent", "Shortcuts")
    os.makedirs(shortcuts, exist_ok=True)
    with open(os.path.join(shortcuts, "marker.json"), "w") as shortcut:
        json.dump({"name": "Leave a marker", "identifier": SHORTCUT_ID, "icon": str(icon),
                   "command": ["/bin/sh", "-c", f"echo ran > '{shortcut_marker}'"]}, shortcut)
    return {"marker": marker, "shortcut_marker": shortcut_marker, "shortcuts": shortcuts}


@pytest.fixture
def phone(desktop, testbed):
    return testbed, paired_token(testbed), desktop


async def exchange(port, token, message):
    async with connect(port, token) as ws:
        await ws.send(json.dumps(message))
        reply = await recv_json(ws, timeout=30)
        assert reply["id"] == message["id"]
        return reply


def test_deck_sync_returns_both_decks(phone):
    bed, token, _ = phone
    reply = asyncio.run(exchange(bed.port, token, request("deck.sync")))
    assert reply["type"] == "decks.snapshot"
    decks = reply["payload"]["decks"]
    assert len(decks) == 2
    assert {deck["deckId"] for deck in decks} == {"streaming", "gaming"}


def test_ping_is_answered_with_the_round_trip_and_the_running_apps(phone):
    bed, token, _ = phone
    sent = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=2)
    # Whole seconds, as the wire's dates are.
    ts = sent.strftime("%Y-%m-%dT%H:%M:%SZ")
    reply = asyncio.run(exchange(bed.port, token, request("ping", ts=ts)))
    assert reply["type"] == "pong"
    assert reply["payload"]["ts"] == ts
    # About two seconds, plus however long the answer took; bounded loosely, never timed.
    assert 1.0 < reply["payload"]["rtt"] < 60
    assert isinstance(reply["payload"]["runningBundleIds"], list)


def test_icons_are_sent_for_a_desktop_entry_and_a_shortcut_and_unknown_ids_are_skipped(phone):
    bed, token, _ = phone
    ids = ["org.keyloom.NoSuchApp", APP_ID, "00000000-0000-0000-0000-000000000000", SHORTCUT_ID]

    async def run():
        async with connect(bed.port, token) as ws:
            await ws.send(json.dumps(request("app.icon.request", bundleIds=ids)))
            icons = [await recv_json(ws, timeout=30) for _ in range(2)]
            # The next request's reply comes next: nothing was sent for the unknown ones.
            sync = request("deck.sync")
            await ws.send(json.dumps(sync))
            assert (await recv_json(ws, timeout=30))["id"] == sync["id"]
            return icons
    icons = asyncio.run(run())
    assert [icon["type"] for icon in icons] == ["app.icon", "app.icon"]
    assert [icon["payload"]["bundleId"] for icon in icons] == [APP_ID, SHORTCUT_ID]
    for icon in icons:
        assert icon["payload"]["revision"]
        assert icon["payload"]["pngBase64"]
    assert icons[0]["id"] != icons[1]["id"]


def bounded_wait(predicate, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def test_app_launch_starts_the_desktop_entry(phone):
    bed, token, desktop = phone
    reply = asyncio.run(exchange(bed.port, token, request("app.launch", bundleId=APP_ID)))
    assert (reply["type"], reply["payload"]["bundleId"]) == ("app.ok", APP_ID)
    assert bounded_wait(lambda: desktop["marker"].exists())

    missing = asyncio.run(exchange(bed.port, token, request("app.launch", bundleId="org.keyloom.NoSuchApp")))
    assert missing["type"] == "app.error" and missing["payload"]["bundleId"] == "org.keyloom.NoSuchApp"


def test_shortcut_run_goes_through_the_tool(phone):
    bed, token, desktop = phone
    reply = asyncio.run(exchange(bed.port, token, request("shortcut.run", shortcutIdentifier=SHORTCUT_ID)))
    assert (reply["type"], reply["payload"]["shortcutIdentifier"]) == ("shortcut.ok", SHORTCUT_ID)
    assert desktop["shortcut_marker"].exists()

    unknown = str(uuid.uuid4()).upper()
    missing = asyncio.run(exchange(bed.port, token, request("shortcut.run", shortcutIdentifier=unknown)))
    assert missing["type"] == "shortcut.error" and missing["payload"]["code"] == "not_found"


def test_a_failing_shortcut_is_run_failed_with_the_end_of_its_stderr(phone):
    bed, token, desktop = phone
    failing = "0D5E6F70-8192-4A3B-9C4D-5E6F708192A3"
    noise = "head -c 3000000 /dev/zero | tr '\\0' x >&2; echo >&2"
    with open(os.path.join(desktop["shortcuts"], "failing.json"), "w") as shortcut:
        json.dump({"name": "Fails", "identifier": failing,
                   "command": ["/bin/sh", "-c", f"{noise}; echo 'sh: 1: x: not found' >&2; exit 127"]}, shortcut)
    reply = asyncio.run(exchange(bed.port, token, request("shortcut.run", shortcutIdentifier=failing)))
    assert (reply["type"], reply["payload"]["code"]) == ("shortcut.error", "run_failed")
    message = reply["payload"]["message"]
    assert len(message) <= 400
    # The tool breaks the words it keeps for itself with an invisible joiner; the text reads the same.
    assert message.replace("\u2060", "").endswith("x\nsh: 1: x: not found\nThe Shortcut failed (exit status 127).")


def test_a_frame_with_a_raw_control_character_gets_no_reply(phone):
    bed, token, _ = phone
    sync = request("deck.sync")

    async def run():
        async with connect(bed.port, token) as ws:
            # Not JSON: a string holds U+0000 to U+001F only escaped.
            text = json.dumps(request("shortcut.run", shortcutIdentifier=SHORTCUT_ID))
            await ws.send(text.replace(SHORTCUT_ID, SHORTCUT_ID[:8] + "\x01" + SHORTCUT_ID[8:]))
            await ws.send(json.dumps(sync))
            return await recv_json(ws, timeout=30)
    # The next request's reply comes first: nothing was sent for the broken frame.
    assert asyncio.run(run())["id"] == sync["id"]


def pactl(*args):
    return subprocess.run(["pactl", *args], capture_output=True, text=True, timeout=20, check=True).stdout


def sink_volumes():
    return [int(v) for v in re.findall(r"(\d+) /", pactl("get-sink-volume", "@DEFAULT_SINK@"))]


def sink_muted():
    return pactl("get-sink-mute", "@DEFAULT_SINK@").strip() == "Mute: yes"


def test_volume_actions_change_the_default_sink(phone):
    bed, token, _ = phone
    try:
        pactl("info")
    except (OSError, subprocess.CalledProcessError):
        pytest.skip("no PulseAudio server")
    with service_lock(default_sink_lock_path()):
        before_volumes, before_muted = sink_volumes(), sink_muted()
        try:
            pactl("set-sink-volume", "@DEFAULT_SINK@", "32768")
            pactl("set-sink-mute", "@DEFAULT_SINK@", "0")
            up = asyncio.run(exchange(bed.port, token, request("action.run", actionId="system.volume.up")))
            assert (up["type"], up["payload"]["actionId"]) == ("action.ok", "system.volume.up")
            assert all(abs(v - 36864) <= 2 for v in sink_volumes()), sink_volumes()
            mute = asyncio.run(exchange(bed.port, token, request("action.run", actionId="system.volume.mute")))
            assert mute["type"] == "action.ok"
            assert sink_muted()
            unknown = asyncio.run(exchange(bed.port, token, request("action.run", actionId="system.nothing")))
            assert unknown["type"] == "action.error"
        finally:
            pactl("set-sink-volume", "@DEFAULT_SINK@", *map(str, before_volumes))
            pactl("set-sink-mute", "@DEFAULT_SINK@", "1" if before_muted else "0")
