#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the console need.
# Runs apt-get directly as root, through sudo otherwise. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang-format # the build and its layout check
  qt6-base-dev qt6-serialport-dev libgl-dev     # Qt 6 Core, Widgets, Network, Test and SerialPort
  libqt6svg6                                    # draws the console's SVG icons
  libgtest-dev libgmock-dev libbenchmark-dev    # tests and benchmarks
  libchm-dev fp-utils                           # reading the compiled help file; chmcmd compiles it
  libmodbus-dev socat python3-pymodbus          # test peers: a real Modbus slave, serial cables, RTU over TCP
  unrtf                                         # an independent RTF reader for the log tests
  libssl-dev openssl python3-cryptography       # update signatures (libcrypto); test certificates; the publisher
  tinyproxy                                     # a real HTTP proxy with basic authentication for the update tests
  fonts-liberation                              # metric-compatible Arial, Courier New and Times
  fonts-noto-mono fonts-firacode                # the log tests' fonts: Noto Sans Mono, Fira Code
  xvfb xauth                                    # running the console without a display (screenshots, CI)
  openbox xdotool x11-utils                     # desktop tests: a window manager, a user's input, xprop, xev
  xclip                                         # desktop tests: another program that owns the clipboard
  strace                                        # update tests: the system calls of an install, failing on purpose
  bindfs                                        # update tests: a FUSE folder that shows rwxrwxrwx like vfat or CIFS
)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
