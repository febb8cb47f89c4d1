#!/usr/bin/env bash
# The full sweep of damaged archives through the extraction job under Wine: every cut and every
# inverted byte of each rich archive in tests/e2e/test_engine_sweep.py (CI runs a sample of them).
# Builds first when nothing is built.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ -f build/win/extract_host.exe ] || bash scripts/build.sh || exit 1
. scripts/wine-env.sh build/win
trap zef_wine_down EXIT
zef_wine_up || exit 1
ZEF_ENGINE_SWEEP=full ZEF_BUILD_DIR="$root/build/win" /usr/bin/python3 -m pytest -q -p no:cacheprovider \
  tests/e2e/test_engine_sweep.py "$@" </dev/null
