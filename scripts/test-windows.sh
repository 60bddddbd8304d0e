#!/usr/bin/env bash
# The engine on Windows, tested here: installs what is missing (Debian's
# MinGW-w64 compilers, Wine, GoogleTest's sources), cross-builds the engine,
# qvdb.exe and the engine's tests into build-win64, and runs
#   1. the engine's tests under Wine (CTest, Wine as the cross-compiling emulator);
#   2. qvdb's command tests (the Linux test programs of ./test.sh's build)
#      against qvdb.exe under Wine;
#   3. the mixed test: qvdb.exe under Wine and the Linux qvdb appending to one
#      shared table with two indexes and a memo field at the same time;
#   4. cpack: qvdb-1.0-win64.zip.
# Wine needs no display for console programs; its prefix lives in the build folder.
# QV_MIXED_RUNS=N repeats the mixed test N times (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-win64
linux_build=build-debug
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

packages=(g++-mingw-w64-x86-64-posix wine64 googletest cmake ccache)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEPREFIX="$root/$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installers
unset DISPLAY WAYLAND_DISPLAY

step() { echo "== $* ($(date +%T))"; }

step "cross build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_CXX_FLAGS_MINSIZEREL="-O1" \
  -DQV_BUILD_BENCH=OFF -DQV_WINE="$wine" >/dev/null
cmake --build "$build" -j"$jobs"

step "wine prefix"
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
fi
# One server for every run below, and Wine's own background programs
# (services.exe and friends) started once by an idle command interpreter with
# nothing of ours on its standard streams: started by a test, they would hold
# its output pipe open and CTest would wait for them. All go when the script ends.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
fifo="$build/wine-idle"
rm -f "$fifo"
mkfifo "$fifo"
"$wine" cmd.exe <"$fifo" >/dev/null 2>&1 &
exec 9>"$fifo"   # the interpreter waits for input until this closes
finish() {
  exec 9>&-
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -f "$fifo"
}
trap finish EXIT
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

step "engine tests under Wine"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 </dev/null

step "qvdb's command tests against qvdb.exe"
qvdb_tests=(qvdb_table_test qvdb_records_test qvdb_index_test qvdb_memo_test qvdb_check_test qvdb_trust_test)
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$linux_build" -j"$jobs" --target qvdb "${qvdb_tests[@]}"
wrapper="$root/$build/qvdb-wine"
printf '#!/bin/sh\nexec %s %s "$@"\n' "$wine" "$root/$build/bin/qvdb.exe" >"$wrapper"
chmod +x "$wrapper"
for t in "${qvdb_tests[@]}"; do
  (cd tests && QVDB="$wrapper" QV_SOURCE_DIR="$root" "$root/$linux_build/bin/$t" --gtest_brief=1 </dev/null)
done

step "mixed test: Linux and Windows qvdb on one table"
runs=${QV_MIXED_RUNS:-1}
for i in $(seq 1 "$runs"); do
  python3 scripts/mixed_append.py --linux "$root/$linux_build/bin/qvdb" --windows "$wrapper" \
    --folder "$root/$build/mixed" --records "${QV_MIXED_RECORDS:-3000}"
done

step "Windows package"
(cd "$build" && cpack -G ZIP >/dev/null && ls -1 qvdb-*-win64.zip)
step "done"
