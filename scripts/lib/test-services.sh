# The services the tests run against, each private to one test run: a temporary HOME and XDG tree,
# a session D-Bus, an unlocked gnome-keyring, PulseAudio with a null sink, and Xvfb with openbox.
# Sourced by scripts/test. Every service is stopped by its own pid, pass or fail.

KEYLOOM_SERVICE_PIDS=()

keyloom_wait_for() { # <tries> <command...>: polls every 100 ms
  local tries=$1; shift
  local i
  for ((i = 0; i < tries; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

keyloom_start_test_services() {
  KEYLOOM_TEST_ROOT=$(mktemp -d /tmp/keyloom-test.XXXXXX)
  local r=$KEYLOOM_TEST_ROOT
  mkdir -p "$r"/{home,config,data,state,cache,runtime,logs}
  chmod 700 "$r/runtime"
  export HOME=$r/home XDG_CONFIG_HOME=$r/config XDG_DATA_HOME=$r/data XDG_STATE_HOME=$r/state
  export XDG_CACHE_HOME=$r/cache XDG_RUNTIME_DIR=$r/runtime
  export XDG_DATA_DIRS=/usr/local/share:/usr/share
  export KEYLOOM_TEST_LOGS=$r/logs

  # Session bus.
  dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 >"$r/dbus.out"
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$r/dbus.out")
  export DBUS_SESSION_BUS_ADDRESS
  KEYLOOM_SERVICE_PIDS+=("$(sed -n 2p "$r/dbus.out")")

  # Secret Service, unlocked so that nothing prompts.
  printf 'keyloom-test' >"$r/keyring.pw"
  gnome-keyring-daemon --foreground --unlock --components=secrets <"$r/keyring.pw" >"$r/logs/keyring.log" 2>&1 &
  KEYLOOM_SERVICE_PIDS+=("$!")
  keyloom_wait_for 50 busctl --user status org.freedesktop.secrets ||
    { keyloom_log "gnome-keyring did not come up"; return 1; }

  # PulseAudio with one null sink; clients never spawn their own.
  mkdir -p "$XDG_CONFIG_HOME/pulse"
  echo 'autospawn = no' >"$XDG_CONFIG_HOME/pulse/client.conf"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=yes \
    -L module-native-protocol-unix -L "module-null-sink sink_name=keyloom_null" >"$r/logs/pulse.log" 2>&1 &
  KEYLOOM_SERVICE_PIDS+=("$!")
  keyloom_wait_for 50 pactl info || { keyloom_log "PulseAudio did not come up"; return 1; }

  # X server and a window manager for tests that need real windows.
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$r/xvfb.display" >"$r/logs/xvfb.log" 2>&1 &
  KEYLOOM_SERVICE_PIDS+=("$!")
  keyloom_wait_for 100 test -s "$r/xvfb.display" || { keyloom_log "Xvfb did not come up"; return 1; }
  DISPLAY=:$(cat "$r/xvfb.display")
  export DISPLAY
  openbox >"$r/logs/openbox.log" 2>&1 &
  KEYLOOM_SERVICE_PIDS+=("$!")
  # xprop succeeds without the property too: wait for openbox to name its check window.
  keyloom_wait_for 50 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    { keyloom_log "openbox did not come up"; return 1; }
}

keyloom_stop_test_services() {
  local i pid
  for ((i = ${#KEYLOOM_SERVICE_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${KEYLOOM_SERVICE_PIDS[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${KEYLOOM_SERVICE_PIDS[@]}"; do
    keyloom_wait_for 30 sh -c "! kill -0 $pid" || kill -9 "$pid" 2>/dev/null || true
  done
  KEYLOOM_SERVICE_PIDS=()
  [ -n "${KEYLOOM_TEST_ROOT:-}" ] && rm -rf "$KEYLOOM_TEST_ROOT"
}
