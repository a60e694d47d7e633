#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
type="${BUILD_TYPE:-Release}"
dir="${BUILD_DIR:-$root/build/${type,,}}"
BUILD_DIR="$dir" "$root/scripts/build.sh"
echo "taskhub, the core service, is not built yet: nothing runs." >&2
