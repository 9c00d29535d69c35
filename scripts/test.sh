#!/usr/bin/env bash
# Installs, builds, checks the format of every source file and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh -DVINTREL_BUILD_TESTS=ON
bash scripts/check_format.sh
export QTWEBENGINE_DISABLE_SANDBOX=1
cd build
ctest --output-on-failure -j2 --timeout 300
# The Debian package of this build: checked, installed, started as an ordinary user, removed.
cd ..
bash scripts/package_test.sh build
