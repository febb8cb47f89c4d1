#!/usr/bin/env bash
# Installs what is missing, builds the module, makes a small self-extractor with the test-side
# writer and runs it silently under Wine in build/demo. Ends with the demo's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
bash scripts/build.sh

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo/out"
/usr/bin/python3 tests/zefwriter/make_demo.py "$root/build/win/zefsfx.exe" "$demo/demo-setup.exe"

. scripts/wine-env.sh build/win
zef_wine_prefix
# The module is a windowed program, also in a silent run: it needs a display.
zef_xvfb_up
cd "$demo/out"
set +e
timeout 120 wine "$demo/demo-setup.exe" -s </dev/null
code=$?
set -e
timeout 30 wineserver -k >/dev/null 2>&1 || true
zef_xvfb_down
echo "demo-setup.exe -s ended with exit code $code; extracted into build/demo/out:"
find . -mindepth 1 | sort
exit "$code"
