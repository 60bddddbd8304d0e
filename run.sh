#!/usr/bin/env bash
# Installs what is missing, builds Quillery (Release), makes the demo office in demo-data/ once
# and opens the window on it. Without a display it writes a picture of the window instead.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target qvdb quillery
qvdb="$build/bin/qvdb"
quillery="$build/bin/quillery"

demo=demo-data
if [ ! -f "$demo/mastcomb.dbf" ]; then
  # Made in a scratch folder and moved in place, so that an interrupted run leaves no half office.
  rm -rf "$demo.new"
  mkdir -p "$demo.new"
  "$qvdb" demo "$demo.new"
  rm -rf "$demo"
  mv "$demo.new" "$demo"
  echo "Made the demo office in $demo/"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  picture="$PWD/quillery-window.png"
  QT_QPA_PLATFORM=offscreen "$quillery" --data "$demo" --screenshot "$picture"
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): wrote a picture of the window to $picture"
else
  exec "$quillery" --data "$demo"
fi
