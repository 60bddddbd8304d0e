#!/usr/bin/env bash
# Builds the Debian package quillery_1.0-1_amd64.deb from a Release build
# (build-package) and checks it: lintian reports no errors, the package lists
# both programs, the desktop entry, the icon and both manual pages, and its qvdb
# runs when unpacked into a scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
for p in lintian dpkg-dev file; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$p" </dev/null >/dev/null
  fi
done
build=build-package
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target quillery qvdb qvpackagedocs
rm -f "$build"/quillery_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillery_*_amd64.deb)
echo "package: $deb"
[ "$(basename "$deb")" = "quillery_1.0-1_amd64.deb" ] || { echo "unexpected package name"; exit 1; }

contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/quillery ./usr/bin/qvdb ./usr/share/applications/quillery.desktop \
  ./usr/share/icons/hicolor/scalable/apps/quillery.svg ./usr/share/man/man1/quillery.1.gz \
  ./usr/share/man/man1/qvdb.1.gz; do
  grep -q " $f\$" <<<"$contents" || { echo "missing from the package: $f"; exit 1; }
done
dpkg-deb --field "$deb" Depends

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch"
"$scratch/usr/bin/qvdb" --version

# lintian: errors fail the build; warnings are shown.
lintian --tag-display-limit 0 "$deb" | tee "$build/lintian.txt" || true
if grep -q '^E:' "$build/lintian.txt"; then
  echo "lintian reports errors"
  exit 1
fi
echo "package checked"
