#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it.
# scripts/check-format.sh --fix rewrites the files instead.
#
# The files are checked in parallel, JOBS at a time (default: the cores).
# A file whose committed content was found clean before, by the same
# clang-format and the same .clang-format, and that is unchanged in the work
# tree is not checked again: the list of such files lies in the git folder
# (orvo-format-clean), so a fresh clone checks everything.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${JOBS:-$(nproc)}"
patterns=('*.cpp' '*.h' '*.hpp' '*.cc')
if [ "${1:-}" = "--fix" ]; then
  git ls-files -z "${patterns[@]}" | xargs -0 -r -P "$jobs" -n 32 clang-format -i
  exit 0
fi
command -v clang-format >/dev/null || { echo "check-format.sh: clang-format is not installed" >&2; exit 1; }

cache="$(git rev-parse --git-path orvo-format-clean)"
key="$(clang-format --version) $(git hash-object .clang-format 2>/dev/null || true)"
declare -A known=()
if [ -f "$cache" ] && [ "$(head -n 1 "$cache")" = "$key" ]; then
  while read -r blob path; do known["$path"]="$blob"; done < <(tail -n +2 "$cache")
fi
declare -A changed=()
while IFS= read -r -d '' path; do changed["$path"]=1; done < <(git diff -z --name-only HEAD -- "${patterns[@]}" 2>/dev/null || true)

count=0
todo=()
declare -A blobs=()
while read -r _ blob _ path; do
  count=$((count + 1))
  blobs["$path"]="$blob"
  if [ -n "${changed[$path]:-}" ] || [ "${known[$path]:-}" != "$blob" ]; then todo+=("$path"); fi
done < <(git ls-files -s -- "${patterns[@]}")

# Each batch names its files that clang-format would change (or cannot
# read); the sort keeps the list the same from run to run.
bad=()
if [ "${#todo[@]}" -gt 0 ]; then
  mapfile -t bad < <(printf '%s\0' "${todo[@]}" |
    xargs -0 -r -P "$jobs" -n 32 sh -c 'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' check |
    LC_ALL=C sort)
fi

declare -A failed=()
for path in "${bad[@]}"; do failed["$path"]=1; done
{
  echo "$key"
  for path in "${!blobs[@]}"; do
    [ -z "${failed[$path]:-}" ] && [ -z "${changed[$path]:-}" ] && echo "${blobs[$path]} $path"
  done
} > "$cache.new" && mv "$cache.new" "$cache"

if [ "${#bad[@]}" -gt 0 ]; then
  printf 'Not formatted (run scripts/check-format.sh --fix):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format: $count files clean (${#todo[@]} checked now)"
