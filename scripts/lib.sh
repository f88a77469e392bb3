# Shared by scripts/run, scripts/test and scripts/bench: runs scripts/setup for a part
# ("run", or "test" for everything) once, or again when that part's package list changed
# since the last run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ensure_setup() {
  local part=$1 parts=(run)
  [ "$part" = run ] || parts=(run test)
  local each
  for each in "${parts[@]}"; do
    if [ ! -f "$root/build/.setup-$each" ] ||
       [ "$("$root/scripts/setup" --list "$each" | sort)" != "$(cat "$root/build/.setup-$each")" ]; then
      "$root/scripts/setup" "$part"
      return
    fi
  done
}
