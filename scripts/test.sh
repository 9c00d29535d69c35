#!/usr/bin/env bash
# Installs, builds and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh -DVINTREL_BUILD_TESTS=ON
export QTWEBENGINE_DISABLE_SANDBOX=1
cd build
ctest --output-on-failure -j2 --timeout 300
