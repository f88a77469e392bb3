# Sourced by the window tests (with $root set): runs the calling script again inside the
# private network namespace, then on a virtual X display of its own (1280 x 1024 pixels, or
# ORVELLE_XVFB_SCREEN).
if [ -z "${ORVELLE_IN_NETNS:-}" ]; then exec "$root/scripts/netns-run" "$0" "$@"; fi
if [ -z "${ORVELLE_UNDER_XVFB:-}" ]; then
  exec env ORVELLE_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 ${ORVELLE_XVFB_SCREEN:-1280x1024}x24" "$0" "$@"
fi
