#!/usr/bin/env bash
# Installs what is missing, builds, and shows Quillery's demo data.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target qvdb
qvdb="$build/bin/qvdb"

demo=demo-data
mkdir -p "$demo"
if [ ! -f "$demo/mastcomb.dbf" ]; then
  "$qvdb" create "$demo/mastcomb.dbf" "ccode, C, 7, 0" "surname, C, 30, 0" "crisname, C, 30, 0" \
    "address, C, 40, 0" "date_in, D, 8, 0" "balance, N, 12, 2" "active, L, 1, 0"
fi
echo "Quillery demo table $demo/mastcomb.dbf:"
"$qvdb" info "$demo/mastcomb.dbf"
