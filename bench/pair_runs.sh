# Sourced by the bench scripts: runs the command in the array OURS and the
# peer's command in THEIRS in turn, RUNS times (default 5), and prints both
# median wall times, both median peak memories and the ratio ours / theirs.
# Usage: OURS=(...); THEIRS=(...); pair_runs "our label" "their label" "their short name"
# single_run "label" times OURS once alone (its wall time and peak memory).
# A command that prints in_process_ms=N on stderr (the part it times itself)
# also gets the median of that.

measure() {  # prints "<wall seconds> <peak KiB> <in-process ms, or ->"
  local out wall peak inner
  out=$( { /usr/bin/time -v "$@" > /dev/null; } 2>&1 )
  wall=$(echo "$out" | awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}')
  peak=$(echo "$out" | awk -F': ' '/Maximum resident set size/ {print $2}')
  inner=$(echo "$out" | sed -n 's/.*in_process_ms=\([0-9]*\).*/\1/p' | tail -n 1)
  echo "$wall $peak ${inner:--}"
}

# One run of OURS alone: "LABEL: <wall>s, peak <KiB> KiB".
single_run() {
  local r
  read -r -a r <<< "$(measure "${OURS[@]}")"
  echo "$1: ${r[0]}s, peak ${r[1]} KiB"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

inner_ms() { printf '%s\n' "$@" | awk '$3 != "-" {print $3}' | median; }  # RUN...

pair_runs() {
  local runs=${RUNS:-5} ours=() theirs=() ow op oi tw tp ti
  for _ in $(seq "$runs"); do
    ours+=("$(measure "${OURS[@]}")")
    theirs+=("$(measure "${THEIRS[@]}")")
  done
  ow=$(printf '%s\n' "${ours[@]}" | awk '{print $1}' | median)
  op=$(printf '%s\n' "${ours[@]}" | awk '{print $2}' | median)
  tw=$(printf '%s\n' "${theirs[@]}" | awk '{print $1}' | median)
  tp=$(printf '%s\n' "${theirs[@]}" | awk '{print $2}' | median)
  oi=$(inner_ms "${ours[@]}")
  ti=$(inner_ms "${theirs[@]}")
  echo "$1: ${ow}s, peak ${op} KiB${oi:+, timed in-process ${oi} ms}"
  echo "$2: ${tw}s, peak ${tp} KiB${ti:+, timed in-process ${ti} ms}"
  awk -v a="$ow" -v b="$tw" -v n="$3" 'BEGIN {printf "ratio (ours / %s): %.2f\n", n, a / b}'
  [ -z "$oi" ] || awk -v a="$oi" -v b="$tw" -v n="$3" \
    'BEGIN {printf "ratio (ours timed in-process / %s whole process): %.2f\n", n, a / 1000 / b}'
}
