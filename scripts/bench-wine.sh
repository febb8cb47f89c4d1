# Sourced by the whole-run benchmarks: their --cpu option, the Windows build tree, and a Wine of
# their own. Usage: . scripts/bench-wine.sh "$@" (sets cpu and args, the arguments left over), then
# zef_bench_wine_up NAME, which keeps the prefix in build/NAME/wine, stops any wineserver of it,
# starts an X server and stops both when the script ends.
cpu=$(($(nproc) - 1))
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) cpu=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

[ -f build/win/CMakeCache.txt ] ||
  cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null

zef_bench_wine_up() {
  mkdir -p "build/$1"
  . scripts/wine-env.sh "build/$1"
  zef_wine_prefix || { echo "cannot create the Wine prefix" >&2; exit 1; }
  trap 'zef_xvfb_down; timeout 30 wineserver -k >/dev/null 2>&1 || true' EXIT
  zef_wine_unmanaged
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  # Even a silent run creates its (hidden) start window, which needs a display.
  zef_xvfb_up || exit 1
}

zef_bench_machine() {
  echo "machine: $(nproc) CPUs, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); $(wine --version); Wine pinned to CPU $cpu"
}
