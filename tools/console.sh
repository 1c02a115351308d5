#!/usr/bin/env bash
# Installs what is missing, builds the console (and the test slave beside it) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target QMTVPRO_MB qms_modbus_slave
exec build/default/bin/QMTVPRO_MB "$@"
