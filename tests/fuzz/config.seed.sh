#!/usr/bin/env bash
# Seeds for fuzz_config: the shipped file, an old file whose bindings are all
# numbers, and one that binds the mouse buttons by name.
set -euo pipefail
out=$1
mkdir -p "$out"
root=$(cd "$(dirname "$0")/../.." && pwd)
cp "$root/data/config.ini" "$out/shipped"
printf '[client]\r\nname = Old\r\nvol = 7\r\n\r\n[controls]\r\nmove_forward = 90\r\njump = 0x20\r\ncrouch = 0526\r\nreload: 70 ; by hand\r\n' > "$out/old_numbers"
printf '[controls]\nfire = mouse_right\naim = mouse_left\nreload = mouse_4\nfollow_nearest = mouse_9\njump = 401\nsprint = mouse_\n' > "$out/buttons"
printf '[client]\nfov = 95\ncrosshair_style = 3\ncrosshair_size = 250\ncrosshair_color = 9\neffects_volume = -2\ninterface_volume = 4\nview_distance = 1e9\nhud_scale = 3\n\n[controls]\nchat_team = 89\n' > "$out/newer_settings"
