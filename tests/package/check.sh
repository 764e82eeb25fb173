#!/usr/bin/env bash
# Installs the package on this machine, tries it as a new player would, and
# purges it again. Needs root (or sudo), Xvfb and xdotool; everything that
# opens a socket runs in a network namespace where only loopback exists.
# Usage: tests/package/check.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
# A player's PATH on Debian has /usr/games; root's may not.
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/games
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
work=$(mktemp -d /tmp/cragmoor-package-XXXXXX)
failures=0
check() { # check "what" command...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
cleanup() {
  [ "${CRAGMOOR_KEEP:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# One check at a time on a machine: the package is installed system-wide.
exec 9>/tmp/cragmoor-package-check.lock
flock 9

if dpkg-query -W -f='${Status}' cragmoor 2>/dev/null | grep -q "install ok installed"; then
  echo "cragmoor is installed already: remove it first" >&2
  exit 1
fi
find / -xdev \( -path /proc -o -path /sys -o -path /tmp -o -path /work -o -path /var/cache -o -path /var/log \
     -o -path /var/lib/dpkg -o -path /var/lib/apt \) -prune -o -print 2>/dev/null | sort >"$work/before.txt"

echo "== installing $deb"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >/dev/null
dpkg -L cragmoor | sort >"$work/files.txt"
echo "$(wc -l <"$work/files.txt") paths installed"
(cd /usr/share/cragmoor && find . -type f -exec md5sum {} + | sort) >"$work/data-before.txt"

echo "== from the PATH, without a display"
check "cragmoor --version" env -u DISPLAY cragmoor --version
env -u DISPLAY cragmoor --help >"$work/help.txt"
check "cragmoor --help names the program" grep -q "Usage: cragmoor" "$work/help.txt"
check "cragmoor-server --help" sh -c 'env -u DISPLAY cragmoor-server --help | grep -q "Usage: cragmoor-server"' 
check "the man pages open" sh -c 'man -w cragmoor >/dev/null && man -w cragmoor-server >/dev/null'

echo "== a first start as a new player"
home=$work/home
mkdir -p "$home"
check "no run folder yet" test ! -e "$home/.local/share/cragmoor"
env -i HOME="$home" PATH="$PATH" cragmoor --help >"$work/help-new.txt"
check "--help names the player's folder" grep -q "Run folder: $home/.local/share/cragmoor" "$work/help-new.txt"

# The installed server, the installed client and their X server, together in
# a network namespace with loopback only (the X server's socket too).
cat >"$work/play.sh" <<PLAY
set -u
cd "$work"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.out" &
xvfb=\$!
trap 'kill \$xvfb 2>/dev/null' EXIT
for _ in \$(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:\$(cat "$work/display")
coproc SERVER { exec cragmoor-server --port 32987 --bots 2 --no-http 2>&1; }
ready=""
while read -r -t 60 line <&\${SERVER[0]}; do
  case "\$line" in ready*) ready=\$line; break;; esac
done
[ -n "\$ready" ] || { echo "the server did not start"; exit 1; }
echo "server: \$ready"
env -i HOME="$home" PATH="$PATH" DISPLAY="\$display" cragmoor -zek://127.0.0.1:32987 >"$work/client.out" 2>&1 &
client=\$!
log="$home/.local/share/cragmoor/logs/\$(date +%m-%d-%Y).log"
for _ in \$(seq 600); do grep -q "map data was" "\$log" 2>/dev/null && break; sleep 0.1; done
sleep 2
window=\$(DISPLAY=\$display xdotool search --sync --onlyvisible --pid \$client | head -n 1)
DISPLAY=\$display xdotool windowfocus --sync "\$window"
DISPLAY=\$display xdotool key --delay 50 F5
for _ in \$(seq 100); do ls "$home/.local/share/cragmoor/screenshots/"*.png >/dev/null 2>&1 && break; sleep 0.1; done
kill \$client; wait \$client 2>/dev/null
echo quit >&\${SERVER[1]}
wait \$SERVER_PID
PLAY
if [ "$(id -u)" -eq 0 ]; then
  unshare --net -- sh -c 'ip link set lo up && exec bash "$0"' "$work/play.sh" || true
else
  unshare --map-root-user --net -- sh -c 'ip link set lo up && exec bash "$0"' "$work/play.sh" || true
fi
own=$home/.local/share/cragmoor
check "the player's folder was made" test -d "$own"
check "with the shipped settings" test -f "$own/config.ini"
for sub in logs cache screenshots demos maps; do check "with $sub/" test -d "$own/$sub"; done
check "the client joined the installed server" grep -q "map data was" "$own/logs/$(date +%m-%d-%Y).log"
check "a screenshot was written there" sh -c "ls '$own/screenshots/'*.png >/dev/null 2>&1"
(cd /usr/share/cragmoor && find . -type f -exec md5sum {} + | sort) >"$work/data-after.txt"
check "the installed data is untouched" cmp -s "$work/data-before.txt" "$work/data-after.txt"
check "nothing new under /usr/share/cragmoor" sh -c "[ -z \"\$(find /usr/share/cragmoor -newer '$work/files.txt' -print -quit)\" ]"

echo "== the desktop entry"
check "desktop-file-validate" desktop-file-validate /usr/share/applications/cragmoor.desktop
check "zek:// links open the game" sh -c \
  "[ \"\$(HOME='$home' XDG_DATA_DIRS=/usr/share xdg-mime query default x-scheme-handler/zek)\" = cragmoor.desktop ]"

echo "== purging"
DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq cragmoor >/dev/null
left=0
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # Folders that other packages share (/usr, /usr/share/man/man6, ...) stay.
  [ -d "$path" ] && ! [ -L "$path" ] && grep -qx "$path" "$work/before.txt" && continue
  echo "left behind: $path"; left=1
done <"$work/files.txt"
check "the purge leaves nothing behind" test "$left" -eq 0

[ "$failures" -eq 0 ] && echo "package check: all passed" || echo "package check: $failures failed"
exit "$failures"
