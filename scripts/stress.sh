#!/usr/bin/env bash
# Several programs on one shared table, at a large size: runs the stress test
# (tests/stress_test.cpp) with OPS operations per program (default 5000).
#   scripts/stress.sh [OPS]
# The build goes to build-stress (QV_BUILD_DIR to change it); QV_SANITIZE=ON
# builds it with the sanitizers, as ./test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
ops="${1:-5000}"
build="${QV_BUILD_DIR:-build-stress}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE="${QV_SANITIZE:-OFF}" \
  -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target stress_test qvdb
QV_STRESS_OPS="$ops" QVDB="$build/bin/qvdb" "$build/bin/stress_test"
