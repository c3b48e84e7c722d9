#!/usr/bin/env bash
# Starts the real window under Xvfb with a fresh data folder; the window
# answers its smoke commands through the message handler, saves a
# screenshot and ends.   window_smoke.sh <kartonix> <screenshot.png>
set -euo pipefail
program="$1"
screenshot="$2"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
rm -f "$screenshot"
export KARTONIX_DATA_DIR="$data" NO_AT_BRIDGE=1 XDG_RUNTIME_DIR="$data"
output="$(xvfb-run -a -s "-screen 0 1400x900x24" "$program" --smoke-test "$screenshot" 2>"$data/stderr")" || {
  echo "$output"
  tail -n 40 "$data/stderr"
  exit 1
}
echo "$output"
grep -q '^smoke: {' <<<"$output"
test -s "$screenshot"
echo "screenshot: $screenshot"
