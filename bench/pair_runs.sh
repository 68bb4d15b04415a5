# Sourced by the bench scripts: runs the command in the array OURS and the
# peer's command in THEIRS in turn, RUNS times (default 5), and prints both
# median wall times, both median peak memories and the ratio ours / theirs.
# Usage: OURS=(...); THEIRS=(...); pair_runs "our label" "their label" "their short name"
# single_run "label" times OURS once alone (its wall time and peak memory).

measure() {  # prints "<wall seconds> <peak KiB>"
  local out wall peak
  out=$( { /usr/bin/time -v "$@" > /dev/null; } 2>&1 )
  wall=$(echo "$out" | awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}')
  peak=$(echo "$out" | awk -F': ' '/Maximum resident set size/ {print $2}')
  echo "$wall $peak"
}

# One run of OURS alone: "LABEL: <wall>s, peak <KiB> KiB".
single_run() {
  local r
  r=$(measure "${OURS[@]}")
  echo "$1: ${r% *}s, peak ${r#* } KiB"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

pair_runs() {
  local runs=${RUNS:-5} ours=() theirs=() ow op tw tp
  for _ in $(seq "$runs"); do
    ours+=("$(measure "${OURS[@]}")")
    theirs+=("$(measure "${THEIRS[@]}")")
  done
  ow=$(printf '%s\n' "${ours[@]}" | awk '{print $1}' | median)
  op=$(printf '%s\n' "${ours[@]}" | awk '{print $2}' | median)
  tw=$(printf '%s\n' "${theirs[@]}" | awk '{print $1}' | median)
  tp=$(printf '%s\n' "${theirs[@]}" | awk '{print $2}' | median)
  echo "$1: ${ow}s, peak ${op} KiB"
  echo "$2: ${tw}s, peak ${tp} KiB"
  awk -v a="$ow" -v b="$tw" -v n="$3" 'BEGIN {printf "ratio (ours / %s): %.2f\n", n, a / b}'
}
