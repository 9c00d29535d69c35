#!/usr/bin/env bash
# The Debian package end to end, on the programs already built in build/ (or BUILD_DIR):
#
#   bash scripts/package_test.sh [BUILD_DIR]
#
# packages them, checks the package with lintian, desktop-file-validate and appstreamcli,
# installs it for real with apt-get, starts /usr/bin/vintrel headless twice as an ordinary user
# (the account vintrel-pkgtest, made once and kept) with a temporary home, checks the data and
# settings made there, runs --search on them, then removes and purges the package and checks
# that the user's data is still there. Runs as root; a package or account left by an earlier
# run is taken as found. The programs run without a network (a namespace of their own where
# possible), so that the notice viewer they start reaches nobody.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
user=vintrel-pkgtest
key='@qvTK#5839' # the built-in key of the shipped database
fail() {
  echo "package_test: $*" >&2
  exit 1
}
# apt-get, useradd and runuser need root.
[ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$@"
export DEBIAN_FRONTEND=noninteractive

echo "== package"
deb=$(bash scripts/package.sh "$build" | tail -n1)
[ -f "$deb" ] || fail "no package made"
echo "$deb"

echo "== lintian, desktop-file-validate, appstreamcli"
lintian --fail-on error "$deb" || fail "lintian found errors"
tree=$(mktemp -d)
home=""
cleanup() {
  rm -rf "$tree"
  [ -z "$home" ] || rm -rf "$home" "$home.out" "$home.err"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli validate-tree"

echo "== install"
# Left by an earlier run (installed, or removed with its configuration kept): purged first.
installed_state() { dpkg-query -W -f='${db:Status-Status}' vintrel 2>/dev/null || true; }
case "$(installed_state)" in
  "" | not-installed) ;;
  *) apt-get purge -y -qq vintrel >/dev/null ;;
esac
apt-get install -y -qq --no-install-recommends "$deb" >/dev/null || fail "apt-get install"
[ "$(readlink -f /usr/bin/vintrel)" = "/usr/lib/vintrel/Vintrel系统" ] || fail "/usr/bin/vintrel does not lead to the program"

id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user"
home=$(mktemp -d)
chown "$user:" "$home"
chmod 0700 "$home"
data="$home/.local/share/vintrel"

netns=(unshare -n)
"${netns[@]}" true 2>/dev/null || netns=()
# Runs the installed program as the user, in its home, with a clean environment; stdout and
# stderr go to $home/out and $home/err (read as root).
as_user() {
  (cd "$home" && "${netns[@]}" runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen VINTREL_QUIT_AFTER_STARTUP=1 VINTREL_AUTO_ANSWER=1 "$@") \
    >"$home.out" 2>"$home.err"
}
# The companions the program starts outlive it for a moment: waited for, so that nothing of the
# user's runs on when the package goes.
wait_for_user_processes() {
  for _ in $(seq 100); do
    pgrep -u "$user" >/dev/null || return 0
    sleep 0.1
  done
  pgrep -u "$user" | while read -r pid; do kill "$pid" 2>/dev/null || true; done
}
mode() { stat -c '%a %U' "$1" 2>/dev/null || echo "missing"; }
no_messages() {
  if grep '^message: ' "$home.err"; then fail "$1: the program said something"; fi
}

echo "== first start"
as_user /usr/bin/vintrel || fail "first start: exit code $? ($(cat "$home.err"))"
no_messages "first start"
wait_for_user_processes
[ "$(mode "$data")" = "700 $user" ] || fail "data folder: $(mode "$data")"
[ "$(mode "$data/data")" = "700 $user" ] || fail "data/: $(mode "$data/data")"
[ "$(mode "$data/data/morvex.db")" = "600 $user" ] || fail "database: $(mode "$data/data/morvex.db")"
[ "$(mode "$data/vintrel.ini")" = "600 $user" ] || fail "vintrel.ini: $(mode "$data/vintrel.ini")"
[ ! -e /usr/lib/vintrel/data ] || fail "the program wrote into /usr/lib/vintrel"

echo "== a day of the user's, a second start, --search"
printf "PRAGMA key='%s';\ninsert into tb_cjrj (cjrjdate,dataid,data,opertime) values ('2024-03-01',1,'早上跑步五公里','');\n" \
  "$key" | runuser -u "$user" -- sqlcipher "$data/data/morvex.db" >/dev/null || fail "sqlcipher could not write the day"
inode=$(stat -c %i "$data/data/morvex.db")
as_user /usr/bin/vintrel || fail "second start: exit code $? ($(cat "$home.err"))"
no_messages "second start"
wait_for_user_processes
[ "$(stat -c %i "$data/data/morvex.db")" = "$inode" ] || fail "the second start made a new database"
as_user /usr/bin/vintrel --search 跑步 || fail "--search: exit code $? ($(cat "$home.err"))"
[ "$(cat "$home.out")" = "$(printf '2024-03-01\t成功三事\t早上跑步五公里')" ] || fail "--search printed: $(cat "$home.out")"
wait_for_user_processes

echo "== remove and purge"
before=$(cd "$data" && find . -type f -exec md5sum {} + | sort)
apt-get remove -y -qq vintrel >/dev/null || fail "apt-get remove"
[ ! -e /usr/bin/vintrel ] && [ ! -e /usr/lib/vintrel ] || fail "files left after remove"
[ "$(cd "$data" && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "remove changed the user's data"
# A package without configuration files is gone after the removal, and apt-get no longer knows
# the name; dpkg's purge is then the same step with nothing left to do.
case "$(installed_state)" in
  "" | not-installed) dpkg --purge vintrel >/dev/null || fail "dpkg --purge" ;;
  *) apt-get purge -y -qq vintrel >/dev/null || fail "apt-get purge" ;;
esac
[ "$(cd "$data" && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "purge changed the user's data"
case "$(installed_state)" in
  "" | not-installed) ;;
  *) fail "the package is still there after the purge: $(installed_state)" ;;
esac

echo "package_test: all checks passed"
