# Sourced by scripts/test and scripts/setup.
# stage NAME COMMAND...: runs one step and prints its wall time, the CPU
# time of what it ran and the disk build/ holds after it, so that a step that
# grew shows in every run's log. In a subshell it counts that subshell's own
# children.
dv_tick=$(getconf CLK_TCK)
stage() {
  local name=$1 start=$SECONDS s rc=0 size
  shift
  read -r -a s < /proc/$BASHPID/stat
  local user=${s[15]} sys=${s[16]}
  "$@" || rc=$?
  read -r -a s < /proc/$BASHPID/stat
  user=$(((s[15] - user) / dv_tick)) sys=$(((s[16] - sys) / dv_tick))
  size=$(du -sm build 2>/dev/null | cut -f1) || size=0
  echo "stage: $name: $((SECONDS - start)) s wall, $((user + sys)) s CPU ($user user, $sys system);" \
       "build/ $(awk -v m="${size:-0}" 'BEGIN {printf "%.1f", m / 1024}') GB"
  return $rc
}
