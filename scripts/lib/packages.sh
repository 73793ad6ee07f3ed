# Debian packages the project needs, by purpose. Sourced by scripts/run and scripts/test.

KEYLOOM_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-websockets-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev qt6-qpa-plugins
  qml-qt6 qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtqml
  qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qcoro-qt6-dev
  libglib2.0-dev libpulse-dev libsecret-1-dev libavahi-client-dev libqrencode-dev libxcb1-dev libxcb-ewmh-dev
  libfontconfig-dev libfreetype-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
)

# Services and tools that scripts/test starts or drives; a user's desktop has its own.
KEYLOOM_TEST_PACKAGES=(
  qml6-module-qttest
  python3 python3-pytest python3-websockets
  dbus dbus-x11 gnome-keyring libsecret-tools
  pulseaudio pulseaudio-utils
  xvfb openbox x11-utils libgl1-mesa-dri zbar-tools imagemagick xdotool python3-dbus python3-gi
  avahi-daemon avahi-utils iproute2 util-linux systemd
)
