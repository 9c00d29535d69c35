#!/usr/bin/env bash
# Builds Vintrel系统, lays out a local program folder (program/ or $VINTREL_PROGRAM_FOLDER) with
# the three programs, the help file and, unless one is there already, the shipped empty database,
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh -DVINTREL_BUILD_TESTS=OFF

folder="${VINTREL_PROGRAM_FOLDER:-$PWD/program}"
mkdir -p "$folder/data"
# The programs and the help file "Vintrel软件使用说明.mht", which the build puts beside them.
cp -f build/program/* "$folder/"
[ -e "$folder/data/morvex.db" ] || cp build/shipped/data/morvex.db "$folder/data/morvex.db"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a "$folder/Vintrel系统"
fi
exec "$folder/Vintrel系统"
