#!/usr/bin/env bash
# Configures and builds the tree into build/<type> (Release unless BUILD_TYPE says otherwise).
# JOBS sets the number of compile jobs; by default it is the number of cores,
# fewer when the free memory cannot hold that many: a unity batch of this
# tree takes up to 1.4 GB to compile, so each job is given 1.5 GB.
# The configure step runs only when the build folder has none yet or its
# options (type, launcher, CMAKE_ARGS) changed; afterwards ninja itself
# re-runs CMake when a CMakeLists.txt changes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
type="${BUILD_TYPE:-Release}"
dir="${BUILD_DIR:-$root/build/${type,,}}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Paths below the checkout are hashed relative to it, so clones share the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
args=(-G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" ${CMAKE_ARGS:-})
stamp="$dir/configure.args"
if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null || true)" != "${args[*]}" ]; then
  cmake -S "$root" -B "$dir" "${args[@]}"
  printf '%s' "${args[*]}" > "$stamp"
fi

jobs="${JOBS:-}"
if [ -z "$jobs" ]; then
  cores="$(nproc)"
  available_kb="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || true)"
  jobs="$cores"
  if [ -n "$available_kb" ]; then
    by_memory=$((available_kb / (1500 * 1024)))
    [ "$by_memory" -lt 1 ] && by_memory=1
    [ "$by_memory" -lt "$jobs" ] && jobs="$by_memory"
  fi
  echo "build.sh: $jobs jobs ($cores cores, $((${available_kb:-0} / 1024)) MB free; JOBS overrides)"
fi
cmake --build "$dir" --parallel "$jobs"
