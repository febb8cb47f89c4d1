#!/usr/bin/env bash
# Pictures of the program's main windows for the README: runs the module under Xvfb, drives it
# with the GUI driver and captures each window with ImageMagick's import into docs/screenshots.
# Needs a build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/wine-env.sh build/win
cleanup() { zef_xvfb_down; zef_wine_down; }
trap cleanup EXIT
zef_wine_up
zef_xvfb_up
# Without a window manager Wine draws the captions and frames itself.
for value in Managed Decorated; do
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v $value /d N /f >/dev/null 2>&1
done
mkdir -p docs/screenshots
PYTHONPATH="$root/tests" /usr/bin/python3 scripts/screenshots.py build/win docs/screenshots
