#!/usr/bin/env bash
# The private test services: under CI a service that does not come up fails the start (so a green CI run
# means the sound and keyring tests really ran); elsewhere its tests are left to skip. The keyring counts
# as up only once it owns its D-Bus name.
#   TestServicesTests.sh <scripts/test-services.sh>
set -uo pipefail
services="$1"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/vintra-services-test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# Stand-ins that start and end at once: a sound server that dies, a keyring that never takes its name.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\nexit 1\n' > "$scratch/bin/pulseaudio"
printf '#!/bin/sh\ncat >/dev/null\nexit 0\n' > "$scratch/bin/gnome-keyring-daemon"
chmod +x "$scratch/bin/pulseaudio" "$scratch/bin/gnome-keyring-daemon"

# Runs vintra_services_start in a subshell with the given CI value and PATH; prints
# "<status> <VINTRA_TEST_PULSE> <VINTRA_TEST_KEYRING>".
start_with() {
  local ci="$1" path="$2"
  (
    export PATH="$path" TMPDIR="$scratch"
    if [ -n "$ci" ]; then export CI="$ci"; else unset CI; fi
    # shellcheck source=/dev/null
    source "$services"
    vintra_services_start >/dev/null 2>&1
    status=$?
    echo "$status ${VINTRA_TEST_PULSE:-unset} ${VINTRA_TEST_KEYRING:-unset}"
    vintra_services_stop
  )
}

broken="$scratch/bin:$PATH"
result="$(start_with true "$broken")"
[ "$result" = "1 unset unset" ] || fail "under CI, services that do not start must fail the start: $result"
result="$(start_with "" "$broken")"
[ "$result" = "0 unset unset" ] || fail "outside CI, services that do not start leave their tests to skip: $result"

if command -v pulseaudio >/dev/null && command -v dbus-daemon >/dev/null &&
   command -v gnome-keyring-daemon >/dev/null; then
  result="$(start_with true "$PATH")"
  [ "$result" = "0 1 1" ] || fail "the real services must start under CI: $result"
fi

[ "$failures" -eq 0 ] && echo "all test-service cases passed"
exit $((failures > 0))
