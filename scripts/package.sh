#!/usr/bin/env bash
# Builds the Debian package vintrel_<version>_<arch>.deb into the build folder (default build/).
# A build folder that holds the built programs is packaged as it is; otherwise it is built first.
#
#   bash scripts/package.sh [BUILD_DIR]
#
# The package: the three programs, the browser module, the help file and the marker "packaged"
# in /usr/lib/vintrel/, the launcher /usr/bin/vintrel, the empty database as the template of each
# user's first start in /usr/share/vintrel/, the menu entry, icons, AppStream metainfo and the
# manual page. Depends comes from dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(realpath -m "${1:-build}")
main_program="Vintrel系统"

if [ ! -x "$build/program/$main_program" ] || [ ! -f "$build/shipped/data/morvex.db" ]; then
  if [ "$build" = "$source_dir/build" ]; then
    bash scripts/setup.sh -DVINTREL_BUILD_TESTS=OFF
  else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINTREL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)"
  fi
fi
for tool in dpkg-deb dpkg-shlibdeps rsvg-convert strip gzip; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
# The date of the packaged sources, so that the same sources give the same texts.
date_epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
release_date=$(date -u -d "@$date_epoch" +%Y-%m-%d)

work="$build/deb"
root="$work/root"
rm -rf "$work"
mkdir -p "$root"
umask 022

lib="$root/usr/lib/vintrel"
install -d "$lib" "$root/usr/bin" "$root/usr/share/vintrel" "$root/usr/share/applications" \
  "$root/usr/share/metainfo" "$root/usr/share/man/man1" "$root/usr/share/doc/vintrel" \
  "$root/usr/share/icons/hicolor/scalable/apps"
for name in "$main_program" update _通知_; do
  install -m 0755 "$build/program/$name" "$lib/$name"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$lib/$name"
done
install -m 0644 "$build/program/vintrel_browser.so" "$lib/vintrel_browser.so"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$lib/vintrel_browser.so"
install -m 0644 "$build/program/Vintrel软件使用说明.mht" "$lib/Vintrel软件使用说明.mht"
# Its presence makes the programs keep their data in each user's home folder and leave updates
# to the package manager, also when run by root (whom the folder's permissions do not stop).
printf 'Installed by the vintrel package: data in ~/.local/share/vintrel, updates by the package manager.\n' \
  >"$lib/packaged"
chmod 0644 "$lib/packaged"
ln -s ../lib/vintrel/"$main_program" "$root/usr/bin/vintrel"
install -m 0644 "$build/shipped/data/morvex.db" "$root/usr/share/vintrel/morvex.db"

install -m 0644 packaging/com.vintrel.vintrel.desktop "$root/usr/share/applications/"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$release_date/" packaging/com.vintrel.vintrel.metainfo.xml \
  >"$root/usr/share/metainfo/com.vintrel.vintrel.metainfo.xml"
install -m 0644 packaging/vintrel.svg "$root/usr/share/icons/hicolor/scalable/apps/vintrel.svg"
for size in 16 22 24 32 48 64 128 256; do
  install -d "$root/usr/share/icons/hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" packaging/vintrel.svg -o "$root/usr/share/icons/hicolor/${size}x${size}/apps/vintrel.png"
done
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$release_date/" packaging/vintrel.1 | gzip -9n \
  >"$root/usr/share/man/man1/vintrel.1.gz"
install -m 0644 packaging/copyright "$root/usr/share/doc/vintrel/copyright"
# A native package's changelog, in the format dpkg reads.
{
  printf 'vintrel (%s) unstable; urgency=medium\n\n' "$version"
  printf '  * Package of version %s, built from the sources of %s.\n\n' "$version" "$release_date"
  printf ' -- Vintrel <vintrel@vintrel.com>  %s\n' "$(date -u -R -d "@$date_epoch")"
} | gzip -9n >"$root/usr/share/doc/vintrel/changelog.gz"
find "$root" -type d -exec chmod 0755 {} +

# Depends: the libraries the programs and the module link, from dpkg-shlibdeps; and libcurl,
# which the programs load on their first request (dpkg-shlibdeps cannot see it): its package
# and version come from the shlibs file of the package that holds it here.
mkdir -p "$work/debian"
printf 'Source: vintrel\nMaintainer: Vintrel <vintrel@vintrel.com>\n\nPackage: vintrel\nArchitecture: any\n' \
  >"$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O -e"root/usr/lib/vintrel/$main_program" -eroot/usr/lib/vintrel/update \
  -eroot/usr/lib/vintrel/_通知_ -eroot/usr/lib/vintrel/vintrel_browser.so 2>"$work/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.log" >&2; exit 1; }
curl_file=$(ldconfig -p | awk '$1 == "libcurl.so.4" && /x86-64|x86_64|\(libc6\)/ { print $NF; exit }')
if [ -n "$curl_file" ]; then
  curl_package=$(dpkg -S "$(readlink -f "$curl_file")" | head -n1 | cut -d: -f1)
  curl_dependency=$(awk '$1 == "libcurl" && $2 == "4" { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' \
    "/var/lib/dpkg/info/$curl_package:$arch.shlibs" "/var/lib/dpkg/info/$curl_package.shlibs" 2>/dev/null || true)
  shlibs="$shlibs, ${curl_dependency:-$curl_package}"
fi

install -d "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<EOF
Package: vintrel
Version: $version
Architecture: $arch
Maintainer: Vintrel <vintrel@vintrel.com>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $shlibs
Recommends: fonts-wqy-microhei
Section: utils
Priority: optional
Homepage: https://www.vintrel.com/
Description: personal goal and time management with a morning diary
 Vintrel plans your life on eight horizons, from the ultimate goals down to
 this week's plan, keeps a structured morning diary every day and builds one
 to three habits a month with a day-by-day calendar, with hourly reminders of
 the unfinished plans. Everything lives in one encrypted database.
 .
 Each user's data lives in ~/.local/share/vintrel; removing the package
 leaves it there.
EOF

(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
  >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"

deb="$build/vintrel_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
