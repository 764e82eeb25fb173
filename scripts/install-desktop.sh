#!/usr/bin/env bash
# Registers the built client for the current user: a menu entry, and the
# handler of zek:// links, so that a link clicked in a browser or a chat
# program starts the client in its run folder and joins that server.
# Usage: scripts/install-desktop.sh [RUN_FOLDER]   (default: build/run)
set -euo pipefail
cd "$(dirname "$0")/.."
run=$(cd "${1:-build/run}" && pwd)
entry=$run/cragmoor.desktop
if [ ! -f "$entry" ] || [ ! -x "$run/cragmoor" ]; then
  echo "no built client in $run: build it first (scripts/run.sh)" >&2
  exit 1
fi
apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
mkdir -p "$apps"
install -m 644 "$entry" "$apps/cragmoor.desktop"
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$apps" || true
fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default cragmoor.desktop x-scheme-handler/zek
else
  # Without xdg-utils, write the association where the desktops look.
  config=${XDG_CONFIG_HOME:-$HOME/.config}
  mkdir -p "$config"
  list=$config/mimeapps.list
  touch "$list"
  grep -q '^\[Default Applications\]' "$list" || printf '[Default Applications]\n' >> "$list"
  sed -i '/^x-scheme-handler\/zek=/d' "$list"
  sed -i 's|^\[Default Applications\]$|[Default Applications]\nx-scheme-handler/zek=cragmoor.desktop|' "$list"
fi
echo "registered $apps/cragmoor.desktop for zek:// links"
