#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs the native tests, the Windows unit
# tests under Wine and the end-to-end tests, and ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
py=/usr/bin/python3

bash scripts/install-deps.sh || exit 1
bash scripts/build.sh || exit 1

rm -rf build/win/test-results build/native/test-results build/pytest
mkdir -p build/win/test-results build/native/test-results build/pytest
status=0

echo "== layers"
$py scripts/check-layers.py || status=1

echo "== native tests"
ctest --test-dir build/native --output-on-failure -j"$(nproc)" || status=1

. scripts/wine-env.sh build/win
cleanup() { zef_xvfb_down; zef_wine_down; }
trap cleanup EXIT
zef_wine_up || exit 1
zef_xvfb_up || exit 1

echo "== unit tests under Wine"
ctest --test-dir build/win --output-on-failure -j4 || status=1

echo "== end-to-end tests"
ZEF_BUILD_DIR="$root/build/win" $py -m pytest -q -p no:cacheprovider tests \
  --junitxml=build/pytest/results.xml </dev/null
rc=$?
[ $rc -eq 0 ] || [ $rc -eq 5 ] || status=1

$py scripts/summarize_tests.py build/native/test-results build/win/test-results build/pytest || status=1
exit $status
