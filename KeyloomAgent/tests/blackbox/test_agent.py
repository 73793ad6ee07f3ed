"""The real keyloom-agent program as a user and a phone meet it: the tray item and its window, the QR code on
the screen that a phone pairs with, "Show Pairing Code…", a deck saved in the editor that "Edit Deck…" opens
reaching the phone, a second start replacing the first, a port held by
someone else, no tray host, no display. Each test runs the agent in a network namespace of its own with a
private session bus and X server (agent_support.py)."""

import asyncio
import json
import os
import re
import signal
import subprocess

import pytest

from agent_support import (PORT, Desktop, agent_program, namespaces_available, pair_request,
                           pairing_code, request, wait_until)
from conftest import UPGRADE_REQUEST, default_sink_lock_path, service_lock

pytestmark = [
    pytest.mark.skipif(not os.environ.get("KEYLOOM_AGENT"), reason="KEYLOOM_AGENT is not set"),
    pytest.mark.skipif(not namespaces_available(), reason="cannot make a network namespace here"),
]


@pytest.fixture
def make_desktop(tmp_path):
    agent_program()
    made = []

    def make(display=True):
        desktop = Desktop(str(tmp_path / f"desktop{len(made)}"))
        made.append(desktop)
        desktop.start(display)
        return desktop

    yield make
    for desktop in made:
        desktop.stop()
        for agent in desktop.agents:
            # Shown by pytest when the test failed.
            print(f"--- agent {agent.pid}, exit {agent.process.returncode} ---\n{agent.log()}")


def tray_agent(make_desktop):
    """An agent on a desktop with a tray host; returns the desktop and the bus name of its tray item."""
    desktop = make_desktop()
    desktop.start_tray_host()
    desktop.start_agent()
    items = wait_until(desktop.tray_items, 20, what="the agent's tray item")
    assert len(items) == 1, items
    return desktop, items[0]


def pair_with_screen(desktop):
    """The phone scans the QR code on the screen and pairs with it; returns (the URL it read, its token)."""
    url = desktop.pairing_url()
    reply = asyncio.run(desktop.exchange(pair_request(pairing_code(url), "qr")))
    assert reply["type"] == "pair.ok", reply
    return url, reply["payload"]["token"]


def settled(desktop, predicate, timeout=15, what="the menu window"):
    """Waits until predicate(window, screenshot) holds for the menu window as it shows now; returns both."""
    def look():
        window = desktop.menu_window()
        image = desktop.screenshot()
        return (window, image) if predicate(window, image) else None
    return wait_until(look, timeout, interval=0.3, what=what)


def test_the_tray_item_registers_and_activating_it_toggles_the_window(make_desktop):
    desktop, item = tray_agent(make_desktop)
    wait_until(desktop.served, 20, what="the agent serving 9847")
    # With a tray the window waits for the icon's click.
    assert desktop.visible_windows() == []

    desktop.activate_tray_item(item)
    window = desktop.menu_window()
    assert desktop.window_type(window) != "_NET_WM_WINDOW_TYPE_NORMAL"
    assert pairing_code(desktop.pairing_url())

    desktop.activate_tray_item(item)
    wait_until(lambda: desktop.visible_windows() == [], 10, what="the window to hide again")


def pactl(*args):
    return subprocess.run(["pactl", *args], capture_output=True, text=True, timeout=20, check=True).stdout


def sink_volumes():
    return [int(v) for v in re.findall(r"(\d+) /", pactl("get-sink-volume", "@DEFAULT_SINK@"))]


def test_a_phone_pairs_with_the_code_on_the_screen_and_turns_the_volume_up(make_desktop):
    desktop, item = tray_agent(make_desktop)
    desktop.activate_tray_item(item)
    _, token = pair_with_screen(desktop)

    with service_lock(default_sink_lock_path()):
        before = sink_volumes()
        try:
            pactl("set-sink-volume", "@DEFAULT_SINK@", "32768")
            reply = asyncio.run(desktop.exchange(request("action.run", actionId="system.volume.up"), token))
            assert (reply["type"], reply["payload"]["actionId"]) == ("action.ok", "system.volume.up"), reply
            # One step of 1/16 of the full volume.
            assert all(abs(v - 36864) <= 2 for v in sink_volumes()), sink_volumes()
        finally:
            pactl("set-sink-volume", "@DEFAULT_SINK@", *map(str, before))


def test_show_pairing_code_shows_a_new_code_that_pairs(make_desktop):
    desktop, item = tray_agent(make_desktop)
    desktop.activate_tray_item(item)
    first_url, token = pair_with_screen(desktop)

    # Paired: "Edit Deck…", "Show Pairing Code…", "Unpair iPhone" and "Quit" end the window, and no QR code
    # shows.
    window, image = settled(desktop, lambda w, i: len(w.buttons(i)) == 4, what="the paired menu's buttons")
    assert desktop.screen_qr_codes() == []
    window.click_button(window.buttons(image)[-3])

    new_url = desktop.pairing_url(other_than=first_url)
    assert pairing_code(new_url) != pairing_code(first_url)
    # The click showed the code and did not unpair: the phone's token still works.
    snapshot = asyncio.run(desktop.exchange(request("deck.sync"), token))
    assert snapshot["type"] == "decks.snapshot", snapshot
    # The code on show is the live one: a phone pairs with it (replacing the first).
    reply = asyncio.run(desktop.exchange(pair_request(pairing_code(new_url), "qr", name="Second Phone")))
    assert reply["type"] == "pair.ok", reply


def test_a_deck_saved_in_the_editor_from_edit_deck_reaches_the_connected_phone(make_desktop):
    desktop, item = tray_agent(make_desktop)
    desktop.activate_tray_item(item)
    _, token = pair_with_screen(desktop)
    window, image = settled(desktop, lambda w, i: len(w.buttons(i)) == 4, what="the paired menu's buttons")

    async def phone_sees_the_saved_deck():
        async with desktop.connect(token) as phone:
            # Admitted with the token, the connection gets the pushes; a first round trip makes sure of it.
            sync = request("deck.sync")
            await phone.send(json.dumps(sync))
            while json.loads(await asyncio.wait_for(phone.recv(), 15)).get("id") != sync["id"]:
                pass

            window.click_button(window.buttons(image)[-4])
            editor = desktop.editor_window()
            # The name field sits after "Edit Deck ·" in the header; Save at the header's right end.
            editor.click(240, 33)
            # The field takes the focus a moment after the click.
            await asyncio.sleep(0.5)
            desktop.x(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"])
            desktop.x(["xdotool", "type", "--delay", "30", "Night Stream"])
            await asyncio.sleep(0.3)
            editor.click(editor.width - 22 - 60, 33)

            while True:
                message = json.loads(await asyncio.wait_for(phone.recv(), 20))
                if message["type"] == "decks.snapshot":
                    names = [deck["name"] for deck in message["payload"]["decks"]]
                    if "Night Stream" in names:
                        return editor
    editor = asyncio.run(phone_sees_the_saved_deck())
    # A phone took the push: the editor closes.
    wait_until(lambda: desktop.editor_windows() == [], 15, what="the editor to close")
    assert editor.id


@pytest.mark.parametrize("first_ignores_sigterm", [False, True], ids=["plain", "ignores-sigterm"])
def test_a_second_start_ends_the_first_and_takes_the_port(make_desktop, first_ignores_sigterm):
    desktop = make_desktop(display=False)
    first = desktop.start_agent(block_sigterm=first_ignores_sigterm)
    wait_until(desktop.served, 20, what="the first agent serving 9847")

    second = desktop.start_agent()
    code = first.process.wait(timeout=15)
    if first_ignores_sigterm:
        assert code == -signal.SIGKILL
    wait_until(desktop.served, 20, what="the second agent serving 9847")
    assert second.process.poll() is None


def test_a_port_held_by_another_program_fails_the_listener_until_it_is_gone(make_desktop):
    desktop = make_desktop()
    holder = desktop.socket(bind=("0.0.0.0", PORT))
    try:
        desktop.start_agent()
        # "Connection failed" with the red dot, the error text in red, and "Restart Agent" above "Edit Deck…"
        # and "Quit".
        window, image = settled(
            desktop, lambda w, i: w.status_dot(i) == "red" and len(w.buttons(i)) == 3,
            what="the failed listener in the menu")
        assert window.red_pixels(image) > 200
    finally:
        holder.close()

    wait_until(desktop.served, 20, what="the agent serving 9847 once the port is free")
    # Recovered: the green dot, no error text, "Edit Deck…" and "Quit" alone.
    window, image = settled(desktop, lambda w, i: w.status_dot(i) == "green" and len(w.buttons(i)) == 2,
                            what="the recovered menu")
    assert window.red_pixels(image) == 0


def test_without_a_tray_host_the_window_shows_as_an_ordinary_window(make_desktop):
    desktop = make_desktop()
    desktop.start_agent()
    window = desktop.menu_window()
    assert desktop.window_type(window) == "_NET_WM_WINDOW_TYPE_NORMAL"
    assert pairing_code(desktop.pairing_url())


def test_a_tray_host_that_appears_later_gets_the_icon(make_desktop):
    desktop = make_desktop()
    desktop.start_agent()
    desktop.menu_window()

    desktop.start_tray_host()
    items = wait_until(desktop.tray_items, 20, what="the agent's tray item")
    # The icon toggles the window from now on.
    desktop.activate_tray_item(items[0])
    wait_until(lambda: desktop.visible_windows() == [], 10, what="the window to hide")
    desktop.activate_tray_item(items[0])
    desktop.menu_window()


def test_without_a_display_a_paired_phone_is_served(make_desktop):
    desktop = make_desktop()
    shown = desktop.start_agent()
    desktop.menu_window()
    _, token = pair_with_screen(desktop)
    shown.stop()

    del desktop.env["DISPLAY"]
    headless = desktop.start_agent()
    wait_until(desktop.served, 20, what="the agent without a display serving 9847")
    snapshot = asyncio.run(desktop.exchange(request("deck.sync"), token))
    assert snapshot["type"] == "decks.snapshot", snapshot
    assert headless.process.poll() is None


def test_the_agent_answers_websocket_pings_and_refuses_an_oversized_upgrade(make_desktop):
    desktop = make_desktop(display=False)
    desktop.start_agent()
    wait_until(desktop.served, 20, what="the agent serving 9847")

    async def ping():
        async with desktop.connect() as ws:
            pong = await ws.ping(b"are-you-there")
            await asyncio.wait_for(pong, 10)
    asyncio.run(ping())

    raw = desktop.socket()
    try:
        raw.sendall(UPGRADE_REQUEST + b"X-Pad: " + b"p" * (16 * 1024) + b"\r\n\r\n")
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = raw.recv(65536)
            assert chunk, "closed without an answer"
            head += chunk
        assert int(head.split(b" ")[1]) == 431
    finally:
        raw.close()
