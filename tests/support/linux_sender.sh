# Sourced through window_e2e.sh for the Windows runs: linux_sender ROOT prints the Linux build's
# program, whose send-test plays the phone (Wine registers no H.264 encoder for ours). It takes
# the debug or the release build when there is one, and builds the release program otherwise.
linux_sender() {
  local root=$1 build
  for build in debug release; do
    if [ -x "$root/build/$build/main/orvelle" ]; then
      echo "$root/build/$build/main/orvelle"
      return
    fi
  done
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target orvelle >/dev/null) >&2
  echo "$root/build/release/main/orvelle"
}
