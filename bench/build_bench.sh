# Sourced by the bench scripts: bench_build NAME TARGET... builds the targets
# optimised, without sanitizers and without the page, in $DV_BENCH_BUILD or
# build/NAME-bench, and sets build to that folder. Needs root set.
bench_build() {
  local name=$1 log
  shift
  build=${DV_BENCH_BUILD:-$root/build/$name-bench}
  log=$(mktemp)
  echo "bench: building (Release)"
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDV_SANITIZE=OFF -DDV_WERROR=OFF \
           -DDV_BUILD_UI=OFF && cmake --build "$build" -j3 --target "$@"; } > "$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
