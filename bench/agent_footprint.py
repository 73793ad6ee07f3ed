"""Start-up time and idle footprint of keyloom-agent against bench_tray_baseline, a minimal Qt Quick tray
program with a QWebSocketServer on the same port.

Run by hand, inside the test services (they give the session bus, keyring, PulseAudio and Xvfb):

    scripts/lib/with-test-services /usr/bin/python3 bench/agent_footprint.py --build <build dir>

Start-up: from exec to port 9847 accepting a TCP connection, median of --starts runs of each program,
taken in turns in one run after one unmeasured warm-up start of each. Every start runs in a network
namespace of its own (unshare -n, loopback up), so 9847 is always free and nothing leaves the machine.

Idle: each program runs in its own namespace with one phone connected that sends a ping every 5 s. The
agent's phone pairs first, with the pairing code read off the agent's window (a screen grab decoded with
zbarimg), then opens its connection with the token. After a settling time the CPU time the program uses
in --idle seconds is read from /proc/<pid>/stat (utime + stime of all its threads, in clock ticks of
10 ms: 0.017 % of one core over 60 s), and its memory from /proc/<pid>/status at the end.

--agent-env NAME=VALUE sets a variable for the agent only, to see what a change would bring (e.g.
QT_QUICK_BACKEND=software).

Goals: start-up at most 1.5x the baseline's; idle CPU under 0.2 % of one core; RSS within 1.3x the
baseline's.
"""

import argparse
import asyncio
import datetime
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import uuid

PORT = 9847
PING_INTERVAL = 5.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# ---- inside a namespace ------------------------------------------------------------------------------

def loopback_up():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def start(program, log):
    env = dict(os.environ)
    if os.path.basename(program) == "keyloom-agent":
        env.update(json.loads(env.pop("KEYLOOM_BENCH_AGENT_ENV", "{}")))
    else:
        env.pop("KEYLOOM_BENCH_AGENT_ENV", None)
    return subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)


def wait_for_port(process, timeout=60.0):
    """Monotonic nanoseconds at which the port first accepted a connection."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"the program ended with {process.returncode} before the port accepted")
        try:
            with socket.create_connection(("127.0.0.1", PORT), timeout=1.0):
                return time.monotonic_ns()
        except (ConnectionRefusedError, socket.timeout):
            time.sleep(0.001)
    raise RuntimeError("the port never accepted")


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime: fields 14 and 15 of stat, 12 and 13 after the command name.
    return int(fields[11]) + int(fields[12])


def memory(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem", "Threads"):
                values[key] = int(rest.split()[0])
    return values


def inside_startup(program, log_path):
    loopback_up()
    with open(log_path, "ab") as log:
        began = time.monotonic_ns()
        process = start(program, log)
        try:
            accepted = wait_for_port(process)
            # What the start cost in CPU, to tell work from waiting.
            cpu = cpu_ticks(process.pid) / CLOCK_TICKS * 1000
        finally:
            stop(process)
    print(json.dumps({"ms": (accepted - began) / 1e6, "cpu_ms": cpu}))


def read_pairing_code(deadline):
    """The code in the QR on screen, read as a phone's camera would."""
    with tempfile.TemporaryDirectory(prefix="keyloom-bench-") as folder:
        shot = os.path.join(folder, "screen.png")
        while time.monotonic() < deadline:
            subprocess.run(["import", "-window", "root", shot], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            decoded = subprocess.run(["zbarimg", "--raw", "-q", shot], capture_output=True, text=True)
            for line in decoded.stdout.splitlines():
                url = urllib.parse.urlparse(line.strip())
                if url.scheme == "keyloom":
                    code = urllib.parse.parse_qs(url.query).get("code")
                    if code:
                        return code[0]
            time.sleep(0.5)
    raise RuntimeError("no pairing code on screen")


def message(type_, **payload):
    return {"type": type_, "id": str(uuid.uuid4()).upper(), "payload": payload}


def ping():
    ts = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    return message("ping", ts=ts)


async def pair(code):
    import websockets
    async with websockets.connect(f"ws://127.0.0.1:{PORT}/", ping_interval=None, open_timeout=10) as ws:
        request = message("pair.request", method="qr", secret=code, deviceName="Bench Phone",
                          deviceId=str(uuid.uuid4()).upper())
        await ws.send(json.dumps(request))
        while True:
            reply = json.loads(await asyncio.wait_for(ws.recv(), 10))
            if reply.get("id") == request["id"]:
                break
    if reply["type"] != "pair.ok":
        raise RuntimeError(f"pairing refused: {reply}")
    return reply["payload"]["token"]


async def idle_phone(pid, token, settle, seconds):
    """Connected, pinging every 5 s; returns the measurement taken over `seconds` after `settle`."""
    import websockets
    headers = [("X-Keyloom-Token", token)] if token else []
    async with websockets.connect(f"ws://127.0.0.1:{PORT}/", extra_headers=headers, ping_interval=None,
                                  open_timeout=10, max_size=16 * 1024 * 1024) as ws:
        answers = 0

        async def read():
            nonlocal answers
            async for _ in ws:
                answers += 1

        reader = asyncio.ensure_future(read())
        loop = asyncio.get_running_loop()
        started = loop.time()
        window = None
        next_ping = started
        while True:
            now = loop.time()
            if window is None and now - started >= settle:
                window = (time.monotonic_ns(), cpu_ticks(pid))
            if window is not None and time.monotonic_ns() - window[0] >= seconds * 1e9:
                break
            if now >= next_ping:
                await ws.send(json.dumps(ping()))
                next_ping += PING_INTERVAL
            await asyncio.sleep(min(0.25, max(0.0, next_ping - loop.time())))
        ended = (time.monotonic_ns(), cpu_ticks(pid))
        reader.cancel()
        wall = (ended[0] - window[0]) / 1e9
        return {
            "wall_s": wall,
            "cpu_s": (ended[1] - window[1]) / CLOCK_TICKS,
            "answers": answers,
            "memory_kB": memory(pid),
        }


def inside_idle(kind, program, settle, seconds, log_path):
    loopback_up()
    with open(log_path, "ab") as log:
        process = start(program, log)
        try:
            wait_for_port(process)
            token = None
            if kind == "agent":
                code = read_pairing_code(time.monotonic() + 30)
                token = asyncio.run(pair(code))
            result = asyncio.run(idle_phone(process.pid, token, settle, seconds))
        finally:
            stop(process)
    print(json.dumps(result))


# ---- the driver --------------------------------------------------------------------------------------

def in_namespace(*args):
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    done = subprocess.run([*unshare, sys.executable, os.path.abspath(__file__), "inside", *args],
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError(f"{args[0]} run failed:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build directory")
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--idle", type=float, default=60.0, help="seconds measured while idle")
    parser.add_argument("--settle", type=float, default=10.0, help="seconds connected before measuring")
    parser.add_argument("--agent-env", action="append", default=[], metavar="NAME=VALUE",
                        help="set for the agent only, to try what a change would bring")
    parser.add_argument("--skip-startup", action="store_true")
    parser.add_argument("--skip-idle", action="store_true")
    options = parser.parse_args()
    # The phone pairs for real: never against someone's own keyring and desktop.
    if not os.environ.get("KEYLOOM_TEST_LOGS"):
        sys.exit("run inside the test services: scripts/lib/with-test-services /usr/bin/python3 " + sys.argv[0])

    os.environ["KEYLOOM_BENCH_AGENT_ENV"] = json.dumps(dict(item.split("=", 1) for item in options.agent_env))
    programs = {
        "agent": os.path.join(options.build, "bin", "keyloom-agent"),
        "baseline": os.path.join(options.build, "bench", "bench_tray_baseline"),
    }
    # Outside the test services' folder, which goes when they stop.
    logs = tempfile.mkdtemp(prefix="keyloom-bench-logs-")
    log = {kind: os.path.join(logs, f"bench-{kind}.log") for kind in programs}

    if not options.skip_startup:
        for kind in programs:  # warm-up, not counted
            in_namespace("startup", programs[kind], log[kind])
        times = {kind: [] for kind in programs}
        cpu = {kind: [] for kind in programs}
        for _ in range(options.starts):
            for kind in programs:
                run = in_namespace("startup", programs[kind], log[kind])
                times[kind].append(run["ms"])
                cpu[kind].append(run["cpu_ms"])
        medians = {kind: statistics.median(values) for kind, values in times.items()}
        for kind in programs:
            print(f"start-up {kind:8}: median {medians[kind]:7.1f} ms  "
                  f"(min {min(times[kind]):.1f}, max {max(times[kind]):.1f}; "
                  f"{', '.join(f'{t:.0f}' for t in times[kind])}); "
                  f"CPU used by then: median {statistics.median(cpu[kind]):.0f} ms")
        ratio = medians["agent"] / medians["baseline"]
        print(f"start-up ratio agent/baseline: {ratio:.2f} (goal <= 1.5) {'ok' if ratio <= 1.5 else 'MISSED'}")

    if not options.skip_idle:
        idle = {}
        for kind in programs:
            idle[kind] = in_namespace("idle", kind, programs[kind], str(options.settle),
                                      str(options.idle), log[kind])
        for kind, result in idle.items():
            share = 100 * result["cpu_s"] / result["wall_s"]
            m = result["memory_kB"]
            print(f"idle {kind:8}: CPU {result['cpu_s'] * 1000:.0f} ms in {result['wall_s']:.1f} s "
                  f"= {share:.3f} %, {result['answers']} answers; "
                  f"RSS {m['VmRSS'] / 1024:.1f} MiB (anon {m['RssAnon'] / 1024:.1f}, file {m['RssFile'] / 1024:.1f}, "
                  f"shmem {m['RssShmem'] / 1024:.1f}; peak {m['VmHWM'] / 1024:.1f}), {m['Threads']} threads")
        share = 100 * idle["agent"]["cpu_s"] / idle["agent"]["wall_s"]
        print(f"idle CPU agent: {share:.3f} % of one core (goal < 0.2) {'ok' if share < 0.2 else 'MISSED'}")
        ratio = idle["agent"]["memory_kB"]["VmRSS"] / idle["baseline"]["memory_kB"]["VmRSS"]
        print(f"RSS ratio agent/baseline: {ratio:.2f} (goal <= 1.3) {'ok' if ratio <= 1.3 else 'MISSED'}")
    print(f"program output: {logs}")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "inside":
        if sys.argv[2] == "startup":
            inside_startup(sys.argv[3], sys.argv[4])
        else:
            inside_idle(sys.argv[3], sys.argv[4], float(sys.argv[5]), float(sys.argv[6]), sys.argv[7])
    else:
        main()
