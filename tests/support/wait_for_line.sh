# Sourced by the end-to-end scripts. wait_for_line FILE TEXT [SECONDS]: waits until FILE holds
# TEXT. The bound (default 120 s) only catches a hang: a loaded machine may take long to start.
wait_for_line() {
  local file=$1 text=$2 seconds=${3:-120}
  local tries=$((seconds * 20))
  for _ in $(seq 1 "$tries"); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "FAIL: no \"$text\" in $file within $seconds s"
  cat "$file" 2>/dev/null || true
  return 1
}
