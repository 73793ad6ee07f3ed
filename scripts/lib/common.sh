# Shared by scripts/run and scripts/test.

KEYLOOM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
KEYLOOM_BUILD_DIR=${KEYLOOM_BUILD_DIR:-$KEYLOOM_ROOT/build}

# shellcheck source=packages.sh
. "$KEYLOOM_ROOT/scripts/lib/packages.sh"

keyloom_log() { printf '==> %s\n' "$*" >&2; }

keyloom_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whichever of the named Debian packages are missing.
keyloom_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  keyloom_log "installing: ${missing[*]}"
  keyloom_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  keyloom_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

keyloom_build() {
  keyloom_log "building in $KEYLOOM_BUILD_DIR"
  cmake -S "$KEYLOOM_ROOT" -B "$KEYLOOM_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$KEYLOOM_BUILD_DIR" --parallel "$(nproc)"
}
