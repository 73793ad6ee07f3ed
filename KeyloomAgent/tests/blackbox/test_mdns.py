"""The service is advertised over mDNS: only ever inside a network namespace made for the test."""

import json
import os
import subprocess
import sys

import pytest

from conftest import find_testbed

HERE = os.path.dirname(os.path.abspath(__file__))


def namespaces_available():
    try:
        return subprocess.run(["unshare", "-n", "-m", "--propagation", "private", "true"],
                              capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


@pytest.mark.skipif(not namespaces_available(), reason="cannot make a network namespace here")
def test_the_listener_is_advertised_under_the_computers_name():
    run = subprocess.run(
        ["unshare", "-n", "-m", "--propagation", "private", "/usr/bin/python3",
         os.path.join(HERE, "mdns_in_netns.py"), find_testbed()],
        capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout.strip().splitlines()[-1])
    assert result["error"] is None, result["error"]

    by_port = {service["port"]: service for service in result["services"]}
    assert set(by_port) == {9847, 9848}, result["services"]
    # 9847 started before the daemon and was registered once the daemon came up.
    first, second = by_port[9847], by_port[9848]
    # No hostname1 on the private bus: the host name stands in for the pretty name.
    assert first["name"] == result["hostname"]
    # The second copy met the first one's name and took Avahi's alternative.
    assert second["name"] == f"{result['hostname']} #2"
    for service in (first, second):
        assert (service["type"], service["domain"]) == ("_keyloom._tcp", "local")
        assert service["txt"] == ""
