# Sourced by the end-to-end scripts that run the window (with $root set), as their set-up:
# - runs the calling script again inside the private network namespace, then on a virtual X
#   display of its own;
# - makes the scratch folder $work with an empty configuration folder $work/config, removed
#   at the exit together with the processes listed in $background (`background+=($!)`);
# - offers wait_for_line, linux_sender, probe (the pixel probes of tests/e2e/probe.py) and the
#   steps below. The X server does not reset between windows (-noreset): one that resets as the
#   last client leaves can leave the next one's connection unanswered.
if [ -z "${ORVELLE_IN_NETNS:-}" ]; then exec "$root/scripts/netns-run" "$0" "$@"; fi
if [ -z "${ORVELLE_UNDER_XVFB:-}" ]; then
  exec env ORVELLE_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 ${ORVELLE_XVFB_SCREEN:-1280x1024}x24 -noreset" "$0" "$@"
fi
source "$root/tests/support/wait_for_line.sh"
source "$root/tests/support/linux_sender.sh"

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

# start_wine_window QA_SCRIPT: orvelle.exe ($program) on Wine's desktop in the prefix $prefix,
# configured from $work/config, its log in $work/stderr; its process in $window.
start_wine_window() {
  ORVELLE_WINE_DISPLAY=1 ORVELLE_WINEPREFIX="$prefix" ORVELLE_CONFIG_DIR="Z:$work/config" \
    "$root/scripts/wine-exec" "$program" --qa "$1" 2>"$work/stderr" &
  window=$!
}

# start_sender PROGRAM SECONDS: once the window has logged "listening on 7100" in
# $work/stderr, PROGRAM's test sender pairs with the code in $work/config/code.txt and streams
# for SECONDS in the background (its output in $work/sent and $work/sender-stderr).
start_sender() {
  wait_for_line "$work/stderr" "listening on 7100" || exit 1
  "$1" send-test 127.0.0.1 "$(cat "$work/config/code.txt")" "$2" >"$work/sent" 2>"$work/sender-stderr" &
  background+=($!)
}

# window_succeeds PID: waits for the window; any status but 0 fails the script with its log.
window_succeeds() {
  local status=0
  wait "$1" || status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: window exited with $status"; cat "$work/stderr"; exit 1; }
}
