#!/usr/bin/env bash
# Builds the interface (web/) into the given folder for embedding.
#   build_web.sh <web folder> <output folder> <stamp file>
# The npm packages come from scripts/setup (npm ci from web/package-lock.json).
set -euo pipefail
web="$1"
out="$2"
stamp="$3"
# The Node.js 20 that scripts/setup keeps when the system's is too old.
if [[ -x "$web/../.tools/node/node_modules/.bin/node" ]]; then
  export PATH="$(cd "$web/.." && pwd)/.tools/node/node_modules/.bin:$PATH"
fi
if [[ ! -x "$web/node_modules/.bin/vite" ]]; then
  echo "build_web: the interface's npm packages are missing; run scripts/setup (npm ci in web/)" >&2
  exit 1
fi
log="$(dirname "$stamp")/web-build.log"
if ! (cd "$web" && npm run --silent build -- --outDir "$out" --emptyOutDir) >"$log" 2>&1; then
  cat "$log" >&2
  echo "build_web: the interface did not build" >&2
  exit 1
fi
touch "$stamp"
