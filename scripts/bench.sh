#!/usr/bin/env bash
# Runs every benchmark program that the build made from bench/.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
found=0
for b in bench/*_bench.cpp; do
  [ -e "$b" ] || continue
  found=1
  name="$(basename "$b" .cpp)"
  echo "== $name"
  "$BUILD/$name" || exit 1
done
for b in bench/*.bench.ts; do
  [ -e "$b" ] || continue
  found=1
  npx vitest bench --run "$b" || exit 1
done
# The desktop program itself, under Xvfb through WebKitWebDriver.
if [ -e bench/desktop.bench-e2e.ts ]; then
  found=1
  npx vitest run --config bench/desktop.config.ts || exit 1
fi
[ "$found" -eq 1 ] || echo "no benchmarks yet"
