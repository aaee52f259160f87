#!/usr/bin/env bash
# Runs every suite and ends with one line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
mkdir -p "$BUILD/test-results"
passed=0
failed=0

add() { passed=$((passed + $1)); failed=$((failed + $2)); }

# Set-up: scripts/setup.sh against stand-ins for the package tools, as root and through sudo.
echo "== set-up script"
setup_out="$(bash scripts/setup_test.sh 2>&1)"
echo "$setup_out"
read -r s_passed _ s_failed _ < <(echo "$setup_out" | tail -n 1)
if ! [[ "${s_passed:-}" =~ ^[0-9]+$ && "${s_failed:-}" =~ ^[0-9]+$ ]]; then s_passed=0; s_failed=1; fi
add "$s_passed" "$s_failed"

# A JACK server that died without cleaning up leaves its entry in the shared-memory registry, which
# holds only a few; with no server running, every entry there is stale.
if ! pgrep -x jackd >/dev/null 2>&1; then rm -rf /dev/shm/jack-* /dev/shm/jack_* 2>/dev/null || true; fi

# Back end: GoogleTest suites through ctest.
echo "== back end (ctest)"
ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure --timeout 300 \
  --output-junit test-results/ctest.xml >"$BUILD/test-results/ctest.log" 2>&1
ctest_rc=$?
tail -n 30 "$BUILD/test-results/ctest.log"
read -r c_total c_failed c_skipped < <(node scripts/junit-count.mjs "$BUILD/test-results/ctest.xml")
if [ -z "${c_total:-}" ]; then c_total=0; c_failed=1; c_skipped=0; fi
if [ "$ctest_rc" -ne 0 ] && [ "$c_failed" -eq 0 ]; then c_failed=1; fi
add $((c_total - c_failed - c_skipped)) "$c_failed"

# Front end: Vitest with the real notation engine, then the suites that drive a browser or the program
# (these start their own Xvfb display and drive this build's program).
export QUILLMERE_BIN="${QUILLMERE_BIN:-$BUILD/quillmere}"
for config in vitest.config.ts vitest.e2e.config.ts; do
  [ -f "$config" ] || continue
  name="${config%.config.ts}"
  echo "== front end ($name)"
  report="$BUILD/test-results/$name.json"
  rm -f "$report"
  npx vitest run --config "$config" --reporter=default --reporter=json --outputFile="$report" 2>&1 | tail -n 40
  if [ -f "$report" ]; then
    read -r v_passed v_failed < <(node -e '
      const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      const failedSuites = (r.testResults || []).filter(t => t.status === "failed" && (t.assertionResults || []).length === 0).length;
      console.log(r.numPassedTests, r.numFailedTests + failedSuites);' "$report")
  else
    v_passed=0; v_failed=1
  fi
  add "$v_passed" "$v_failed"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
