#!/usr/bin/env bash
# Seeds the menus' JSON fuzz target with a list, a news document and a LAN answer.
set -euo pipefail
dir=$1
mkdir -p "$dir"
printf '%s' '[{"name":"a","identifier":"zek://127.0.0.1:32887","map":"m","game_mode":"ctf","players_current":3,"players_max":32,"country":"LOC"},{"name":1},[],{}]' > "$dir/list.json"
printf '%s' '[{"caption":"c","url":"zek://127.0.0.1:32887","tilesize":1.5,"color":16777215,"image":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="}]' > "$dir/news.json"
printf '%s' '{"name":"lan","game_mode":"tc","map":"x","players_current":1.5,"players_max":8}' > "$dir/lan.json"
