# Sourced by the bench scripts: bench_build TARGET... builds the targets in
# the release preset's folder (build/release: optimised, no sanitizers), the
# one place benches are built and timed, and sets build to that folder.
# Needs root set. BENCH_JOBS sets the build's parallel jobs (default 4).
bench_build() {
  local log
  build=$root/build/release
  log=$(mktemp)
  echo "bench: building (release preset)"
  if ! { (cd "$root" && cmake --preset release) && cmake --build "$build" -j "${BENCH_JOBS:-4}" --target "$@"; } \
       > "$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
