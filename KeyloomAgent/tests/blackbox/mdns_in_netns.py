"""Run inside a fresh network and mount namespace (unshare -n -m): loopback with multicast as the one
interface, a private system bus, avahi-daemon on lo only, and two test beds that advertise themselves:
the first started before the daemon, the second once the first is seen.
Prints one JSON object: the services avahi-browse resolved, and the host name the test beds fell back to.
Every process started here is stopped by its pid."""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
"""

AVAHI_CONFIG = """[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
[reflector]
enable-reflector=no
"""


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def unescape(field):
    return re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1))), field)


def main():
    testbed = sys.argv[1]
    started = []
    result = {"hostname": socket.gethostname(), "services": [], "error": None}
    with tempfile.TemporaryDirectory(prefix="keyloom-mdns-") as root:
        try:
            # /run of our own: avahi-daemon keeps its pid file and socket there.
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run"], check=True)
            subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
            subprocess.run(["ip", "link", "set", "lo", "multicast", "on"], check=True)

            bus_socket = os.path.join(root, "system_bus_socket")
            with open(os.path.join(root, "bus.conf"), "w") as f:
                f.write(DBUS_CONFIG.format(socket=bus_socket))
            bus = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file", os.path.join(root, "bus.conf")],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            started.append(bus)
            if not wait_until(lambda: os.path.exists(bus_socket), 10):
                raise RuntimeError("the private system bus did not come up")
            env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={bus_socket}",
                       XDG_DATA_HOME=os.path.join(root, "data"), XDG_STATE_HOME=os.path.join(root, "state"))

            def start_testbed(port):
                bed = subprocess.Popen([testbed, "--port", port, "--advertise", "--file-store"], env=env,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                started.append(bed)
                line = bed.stdout.readline().strip()
                if line != f"READY {port}":
                    raise RuntimeError(f"test bed on {port}: {line!r}")

            def resolved(ports):
                out = subprocess.run(["avahi-browse", "-rpt", "_keyloom._tcp"], env=env,
                                     capture_output=True, text=True, timeout=10).stdout
                services = []
                for line in out.splitlines():
                    fields = line.split(";")
                    if fields[0] == "=" and len(fields) >= 10:
                        services.append({"name": unescape(fields[3]), "type": fields[4], "domain": fields[5],
                                         "port": int(fields[8]), "txt": fields[9]})
                result["services"] = services
                return {s["port"] for s in services} == ports

            # The first test bed starts before the daemon: it must register once the daemon is up.
            start_testbed("9847")
            with open(os.path.join(root, "avahi-daemon.conf"), "w") as f:
                f.write(AVAHI_CONFIG)
            avahi = subprocess.Popen(["avahi-daemon", "-f", os.path.join(root, "avahi-daemon.conf"),
                                      "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title"],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            started.append(avahi)
            if not wait_until(lambda: resolved({9847}), 20):
                raise RuntimeError("the first test bed was not advertised once the daemon came up")
            # The second one meets the first one's name.
            start_testbed("9848")
            wait_until(lambda: resolved({9847, 9848}), 20)
        except Exception as error:  # reported to the test, which fails with it
            result["error"] = repr(error)
        finally:
            for process in reversed(started):
                if process.poll() is None:
                    process.send_signal(signal.SIGTERM)
                    try:
                        process.wait(timeout=5)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.wait(timeout=5)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
