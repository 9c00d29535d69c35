#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root or with sudo) and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config qt6-base-dev libsqlcipher-dev sqlcipher libssl-dev
          libcurl4-openssl-dev libsodium-dev qt6-webengine-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
          fonts-wqy-microhei fonts-dejavu-core
          # Qt's own texts (dialog buttons, file dialogs) in Chinese
          qt6-translations-l10n
          # used by tests: the title on a real X server, the auto-start entry launched, a TLS peer,
          # the WebDAV servers the sync rounds talk to (rclone, and Apache with mod_dav)
          xdotool x11-utils libglib2.0-bin openssl rclone apache2
          # the exported PDF's text read back
          poppler-utils
          # the format check of scripts/check_format.sh
          clang-format python3
          # the Debian package (scripts/package.sh): its icons drawn from the SVG, and its checks
          librsvg2-bin lintian desktop-file-utils appstream)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The benchmarks are built (about 20 s of compiling) so that they keep compiling; they never run here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINTREL_BUILD_BENCH=ON "$@" >/dev/null
cmake --build build -j2
