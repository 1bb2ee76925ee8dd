#!/usr/bin/env bash
# The main job, from a fresh machine: installs what is needed, builds the
# plugin and the stand-in host, and runs the host against its built-in fake
# music service. The plugin is authorised through its own flow (client id and
# secret typed into its settings tab, "Authenticate", the browser stand-in
# following the authorise page and the redirect to the loopback server), with
# no token made in advance.
#
# With a display: a window with the card over the game scene (F2 settings,
# 1-4 game state, Esc quits). Without one: a fixed run, headless, writing
# out/melvory-demo.png (the card) and out/melvory-demo-settings.png (the
# settings tab open); out/ is git-ignored. DEMO_OUT=<folder> writes the
# pictures elsewhere (DEMO_OUT=docs refreshes the README's);
# DEMO_HEADLESS=1 runs headless even with a display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-demo --target melvory-host Melvory

# A fresh host data folder, and a per-user folder for the key that protects
# the saved secrets, so nothing of an earlier run is used.
work=$(mktemp -d "${TMPDIR:-/tmp}/melvory-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/user"

args=(--fake-service --authenticate --data "$work/host"
      --click "Show Album Cover" --click "Display Custom Status")
# DejaVu Sans has no Japanese: merge a CJK font when there is one.
for font in /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf \
            /usr/share/fonts/truetype/wqy/wqy-microhei.ttc; do
    if [ -f "$font" ]; then args+=(--merge-font "$font"); break; fi
done

host=build-demo/host/melvory-host
plugin=build-demo/Plugin/Melvory.so
if [ -z "${DEMO_HEADLESS:-}" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    exec "$host" "${args[@]}" "$plugin"
fi

out=${DEMO_OUT:-out}
mkdir -p "$out"
# The playlist starts with the first poll, when the card window opens: 11 s
# later the card shows its second track ("夜に駆ける"), then the settings tab opens.
"$host" --headless "${args[@]}" --seconds 60 --snapshot "open+11=$out/melvory-demo.png" \
    --settings-at open+11.5 --until open+13.5 --png "$out/melvory-demo-settings.png" "$plugin"
echo "demo: wrote $out/melvory-demo.png and $out/melvory-demo-settings.png"
