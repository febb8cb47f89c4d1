#!/usr/bin/env bash
# Runs libFuzzer targets (tests/fuzz/<target>.cpp) for a given time.
#
#   scripts/fuzz.sh TARGET SECONDS     one target
#   scripts/fuzz.sh all SECONDS        every target, one after the other, SECONDS each
#   scripts/fuzz.sh --merge TARGET     add to tests/fuzz/TARGET/ the inputs found so far that reach
#                                      code its corpus does not (to keep a grown corpus): a small set
#                                      that reaches every edge reached, so that the replay in every
#                                      native test run stays short
#   scripts/fuzz.sh --list             the targets
#
# The programs are built with clang in build/fuzz (ASan, UBSan, coverage). Each target starts from
# its kept corpus tests/fuzz/TARGET/ and writes what it finds to build/fuzz/corpus/TARGET/; an input
# that makes a report is saved in build/fuzz/artifacts/TARGET/ and the script fails. Once the fault
# is fixed, copy that input into tests/fuzz/TARGET/ so that every native test run replays it. A
# target that reads keywords has a dictionary of them, tests/fuzz/TARGET.dict, given to its runs.
# Each run adds a line to build/fuzz/runs.txt: date, target, executions, seconds, outcome.
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz

targets() { for f in tests/fuzz/*.cpp; do basename "$f" .cpp; done; }

usage() {
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS | --merge TARGET | --list" >&2
  echo "targets: $(targets | tr '\n' ' ')" >&2
  exit 2
}

configure_and_build() {
  # Configured every time, so that a target added since is known.
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEF_FUZZ=ON >/dev/null || exit 1
  cmake --build "$build" -j3 --target "$@" >/dev/null || { cmake --build "$build" -j1 --target "$@"; exit 1; }
}

known() { [ -f "tests/fuzz/$1.cpp" ]; }

run_one() {
  local target=$1 seconds=$2
  local work="$build/corpus/$target" artifacts="$build/artifacts/$target" log="$build/logs/$target.log"
  mkdir -p "$work" "$artifacts" "$build/logs"
  local dict=()
  [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
  "$build/fuzz_$target" "$work" "tests/fuzz/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  local outcome="no report"
  if [ $rc -ne 0 ]; then
    outcome="REPORT (see $log and $artifacts/)"
  fi
  printf '%s: %s executions in %s s, %s\n' "$target" "${runs:-?}" "$seconds" "$outcome"
  printf '%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$target" "${runs:-?}" "$seconds" "$outcome" >>"$build/runs.txt"
  return $rc
}

[ $# -ge 1 ] || usage
case "$1" in
--list)
  targets
  ;;
--merge)
  [ $# -eq 2 ] && known "$2" || usage
  configure_and_build "fuzz_$2"
  "$build/fuzz_$2" -set_cover_merge=1 -use_counters=0 "tests/fuzz/$2" "$build/corpus/$2"
  ;;
all)
  [ $# -eq 2 ] || usage
  mapfile -t all < <(targets)
  configure_and_build "${all[@]/#/fuzz_}"
  status=0
  for target in "${all[@]}"; do
    run_one "$target" "$2" || status=1
  done
  exit $status
  ;;
*)
  [ $# -eq 2 ] && known "$1" || usage
  configure_and_build "fuzz_$1"
  run_one "$1" "$2"
  ;;
esac
