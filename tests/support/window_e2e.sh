# Sourced by the end-to-end scripts that run the window (with $root set), as their set-up:
# - runs the calling script again inside the private network namespace, then on a virtual X
#   display of its own;
# - makes the scratch folder $work with an empty configuration folder $work/config, removed
#   at the exit together with the processes listed in $background (`background+=($!)`);
# - offers wait_for_line and probe (the pixel probes of tests/e2e/probe.py).
if [ -z "${ORVELLE_IN_NETNS:-}" ]; then exec "$root/scripts/netns-run" "$0" "$@"; fi
if [ -z "${ORVELLE_UNDER_XVFB:-}" ]; then
  exec env ORVELLE_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
source "$root/tests/support/wait_for_line.sh"

work=$(mktemp -d)
mkdir -p "$work/config"
background=()
end_window_e2e() {
  local pid
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap end_window_e2e EXIT

probe() { /usr/bin/python3 "$root/tests/e2e/probe.py" "$@"; }
