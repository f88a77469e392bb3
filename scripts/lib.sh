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

# For a user other than root where the private test network needs sudo (no user namespaces):
# asks for the password once, up front, and keeps it fresh while the calling script runs, so
# that no test later waits on a prompt it has no terminal for.
sudo_up_front() {
  if [ "$(id -u)" -eq 0 ] || unshare --user --map-root-user --net -- true 2>/dev/null; then return; fi
  sudo -v
  ( while sleep 60; do sudo -n -v 2>/dev/null || exit 0; done ) &
  sudo_keeper=$!
  trap 'kill "$sudo_keeper" 2>/dev/null || true' EXIT
}
