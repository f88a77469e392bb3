# Shared by scripts/run and scripts/test: runs scripts/setup once, or again when its
# package list changed since the last run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ensure_setup() {
  local wanted
  wanted=$(sed -n '/^PACKAGES=(/,/^)/p' "$root/scripts/setup" | grep -v '^ *#' | tr ' ' '\n' \
    | grep -v -e '^PACKAGES=($' -e '^)$' -e '^$' | sort)
  if [ -f "$root/build/.setup-done" ] && [ "$wanted" = "$(cat "$root/build/.setup-done")" ]; then
    return
  fi
  "$root/scripts/setup"
}
