# Sourced by the window tests (with $root set): runs the calling script again inside the
# private network namespace, then on a virtual X display of its own.
if [ -z "${ORVELLE_IN_NETNS:-}" ]; then exec "$root/scripts/netns-run" "$0" "$@"; fi
if [ -z "${ORVELLE_UNDER_XVFB:-}" ]; then
  exec env ORVELLE_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
