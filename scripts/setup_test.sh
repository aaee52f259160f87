#!/usr/bin/env bash
# Runs scripts/setup.sh (or the script given) in a scratch checkout against stand-ins for
# dpkg-query, apt-get, sudo, id, node and npm, with one Debian package reported missing, as root
# and as a user with sudo. Nothing is installed and the real node_modules is never touched.
# Prints one line per case and ends with "N passed, N failed".
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
script="${1:-$here/setup.sh}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bin="$work/bin"
mkdir -p "$bin"
# Every package counts as installed except the one named in $MISSING_PACKAGE.
cat >"$bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
pkg="${!#}"
if [ "$pkg" = "${MISSING_PACKAGE:-}" ]; then echo "dpkg-query: no packages found matching $pkg" >&2; exit 1; fi
printf 'install ok installed'
EOF
# apt-get refuses to run unless it is root, as the real one does, and records what it was asked.
cat >"$bin/apt-get" <<'EOF'
#!/usr/bin/env bash
if [ "$(id -u)" -ne 0 ]; then echo "E: Could not open lock file - open (13: Permission denied)" >&2; exit 100; fi
echo "apt-get $* (frontend=${DEBIAN_FRONTEND:-})" >>"$CALLS"
EOF
# sudo makes the rest of its command line root; -E keeps the environment, without it
# DEBIAN_FRONTEND is lost as with the real one.
cat >"$bin/sudo" <<'EOF'
#!/usr/bin/env bash
keep=0
while [ "${1:-}" != "${1#-}" ]; do [ "$1" = -E ] && keep=1; shift; done
echo "sudo $*" >>"$CALLS"
if [ "$keep" -eq 1 ]; then FAKE_UID=0 exec "$@"; else FAKE_UID=0 DEBIAN_FRONTEND= exec "$@"; fi
EOF
cat >"$bin/id" <<'EOF'
#!/usr/bin/env bash
if [ "${1:-}" = -u ]; then echo "${FAKE_UID:-0}"; else echo "uid=${FAKE_UID:-0}"; fi
EOF
printf '#!/usr/bin/env bash\necho v20.0.0\n' >"$bin/node"
printf '#!/usr/bin/env bash\necho "npm $*" >>"$CALLS"\n' >"$bin/npm"
chmod +x "$bin"/*

passed=0
failed=0
check() { # name, condition text, then the test command
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    sed 's/^/     /' "$work/out" "$CALLS" 2>/dev/null
  fi
}

# A scratch checkout: the script under test and a lock file that node_modules is up to date with.
run_case() { # uid, missing package
  local repo="$work/repo"
  rm -rf "$repo"
  mkdir -p "$repo/scripts" "$repo/node_modules"
  cp "$script" "$repo/scripts/setup.sh"
  echo '{}' >"$repo/package-lock.json"
  touch -d '2000-01-01' "$repo/package-lock.json"
  echo '{}' >"$repo/node_modules/.package-lock.json"
  export CALLS="$work/calls"
  : >"$CALLS"
  FAKE_UID="$1" MISSING_PACKAGE="$2" PATH="$bin:$PATH" bash "$repo/scripts/setup.sh" >"$work/out" 2>&1
}

installed() { grep -q "^apt-get install .*$1.* (frontend=noninteractive)$" "$CALLS"; }

run_case 0 xauth
rc=$?
check "as root: succeeds" test "$rc" -eq 0
check "as root: installs the missing package without sudo" bash -c 'grep -q "^apt-get install .*xauth" "$CALLS" && ! grep -q "^sudo" "$CALLS"'
check "as root: apt-get runs non-interactive" installed xauth

run_case 1000 xauth
rc=$?
check "with sudo: succeeds" test "$rc" -eq 0
check "with sudo: installs the missing package through sudo" bash -c 'grep -q "^sudo apt-get install .*xauth" "$CALLS"'
check "with sudo: apt-get runs non-interactive" installed xauth

run_case 1000 ""
rc=$?
check "nothing missing: succeeds without apt-get or npm" bash -c "[ $rc -eq 0 ] && [ ! -s \"\$CALLS\" ]"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
