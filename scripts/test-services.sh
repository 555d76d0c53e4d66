# Private services for the tests, each in its own runtime directory under one temporary root:
# a PulseAudio daemon with null sinks (speakers + a microphone feed remapped as the default source),
# and a D-Bus session bus with an unlocked gnome-keyring for the Secret Service.
# Sourced by scripts/test: vintra_services_start exports the addresses; vintra_services_stop ends them by PID.
#
# A service that does not come up leaves its tests to skip. Under CI (CI=true) it fails vintra_services_start
# instead, so that a green CI run always means the sound and keyring tests ran against real servers.

# Reports a service that did not come up; fails only under CI.
_vintra_service_missing() {
  echo "test services: $1" >&2
  [ "${CI:-}" != "true" ]
}

# Polls a condition every 0.1 s until it holds, the process `pid` has ended, or 30 s have passed.
_vintra_wait_for() {
  local pid="$1"
  shift
  local _
  for _ in $(seq 1 300); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  "$@"
}

_vintra_secrets_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

vintra_services_start() {
  VINTRA_SERVICES_ROOT="$(mktemp -d "${TMPDIR:-/tmp}/vintra-services.XXXXXX")"
  chmod 700 "$VINTRA_SERVICES_ROOT"
  local svc="$VINTRA_SERVICES_ROOT"
  local status=0
  mkdir -m 700 -p "$svc/pulse" "$svc/dbus" "$svc/home"
  export XDG_RUNTIME_DIR="$svc/dbus"
  VINTRA_SERVICE_PIDS=()
  unset VINTRA_TEST_PULSE VINTRA_TEST_KEYRING

  if command -v pulseaudio >/dev/null; then
    cat > "$svc/pulse/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$svc/pulse/native
load-module module-null-sink sink_name=vintra_speakers rate=48000 sink_properties=device.description=Speakers
load-module module-null-sink sink_name=vintra_mic_feed rate=48000 sink_properties=device.description=MicFeed
load-module module-remap-source source_name=vintra_mic master=vintra_mic_feed.monitor source_properties=device.description=Microphone
set-default-sink vintra_speakers
set-default-source vintra_mic
PA
    HOME="$svc/home" PULSE_RUNTIME_PATH="$svc/pulse" PULSE_STATE_PATH="$svc/pulse" \
      pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
      --log-target=file:"$svc/pulse/log" -F "$svc/pulse/default.pa" >/dev/null 2>&1 &
    local pulse=$!
    VINTRA_SERVICE_PIDS+=("$pulse")
    export PULSE_SERVER="unix:$svc/pulse/native"
    if _vintra_wait_for "$pulse" pactl info >/dev/null 2>&1; then
      export VINTRA_TEST_PULSE=1
    else
      _vintra_service_missing "PulseAudio did not start" || status=1
    fi
  else
    _vintra_service_missing "PulseAudio is not installed" || status=1
  fi

  if command -v dbus-daemon >/dev/null; then
    local addr="unix:path=$svc/dbus/bus"
    dbus-daemon --session --nofork --nopidfile --address="$addr" >/dev/null 2>&1 &
    local bus=$!
    VINTRA_SERVICE_PIDS+=("$bus")
    export DBUS_SESSION_BUS_ADDRESS="$addr"
    if ! _vintra_wait_for "$bus" test -S "$svc/dbus/bus"; then
      _vintra_service_missing "the D-Bus session bus did not start" || status=1
    elif command -v gnome-keyring-daemon >/dev/null; then
      (printf 'vintra-test' | HOME="$svc/home" gnome-keyring-daemon --foreground --unlock --components=secrets \
        >/dev/null 2>&1) &
      local keyring=$!
      VINTRA_SERVICE_PIDS+=("$keyring")
      # Up only once it owns its bus name: before that, every Secret Service call fails.
      if _vintra_wait_for "$keyring" _vintra_secrets_owned; then
        export VINTRA_TEST_KEYRING=1
      else
        _vintra_service_missing "the keyring did not take its D-Bus name" || status=1
      fi
    else
      _vintra_service_missing "gnome-keyring-daemon is not installed" || status=1
    fi
  else
    _vintra_service_missing "dbus-daemon is not installed" || status=1
  fi
  return $status
}

vintra_services_stop() {
  local pid
  for pid in "${VINTRA_SERVICE_PIDS[@]:-}"; do
    [ -n "$pid" ] || continue
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${VINTRA_SERVICE_PIDS[@]:-}"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  [ -n "${VINTRA_SERVICES_ROOT:-}" ] && rm -rf "$VINTRA_SERVICES_ROOT"
}
