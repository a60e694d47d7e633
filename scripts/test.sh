#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
type="${BUILD_TYPE:-Release}"
dir="${BUILD_DIR:-$root/build/${type,,}}"
BUILD_DIR="$dir" "$root/scripts/build.sh"
cd "$dir"
ctest --output-on-failure --parallel "${JOBS:-$(nproc)}" --timeout 300
