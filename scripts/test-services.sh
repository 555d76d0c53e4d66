# Private services for the tests, each in its own runtime directory under one temporary root:
# a PulseAudio daemon with null sinks (speakers + a microphone feed remapped as the default source),
# and a D-Bus session bus with an unlocked gnome-keyring for the Secret Service.
# Sourced by scripts/test: vintra_services_start exports the addresses; vintra_services_stop ends them by PID.

vintra_services_start() {
  VINTRA_SERVICES_ROOT="$(mktemp -d "${TMPDIR:-/tmp}/vintra-services.XXXXXX")"
  chmod 700 "$VINTRA_SERVICES_ROOT"
  local svc="$VINTRA_SERVICES_ROOT"
  mkdir -m 700 -p "$svc/pulse" "$svc/dbus" "$svc/home"
  export XDG_RUNTIME_DIR="$svc/dbus"
  VINTRA_SERVICE_PIDS=()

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
    VINTRA_SERVICE_PIDS+=($!)
    export PULSE_SERVER="unix:$svc/pulse/native"
    export VINTRA_TEST_PULSE=1
    for _ in $(seq 1 100); do
      [ -S "$svc/pulse/native" ] && pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
    pactl info >/dev/null 2>&1 || { echo "test services: PulseAudio did not start"; unset VINTRA_TEST_PULSE; }
  fi

  if command -v dbus-daemon >/dev/null; then
    local addr="unix:path=$svc/dbus/bus"
    dbus-daemon --session --nofork --nopidfile --address="$addr" >/dev/null 2>&1 &
    VINTRA_SERVICE_PIDS+=($!)
    export DBUS_SESSION_BUS_ADDRESS="$addr"
    for _ in $(seq 1 50); do [ -S "$svc/dbus/bus" ] && break; sleep 0.1; done
    if command -v gnome-keyring-daemon >/dev/null; then
      (printf 'vintra-test' | HOME="$svc/home" gnome-keyring-daemon --foreground --unlock --components=secrets \
        >/dev/null 2>&1) &
      VINTRA_SERVICE_PIDS+=($!)
      for _ in $(seq 1 50); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
        sleep 0.1
      done
      export VINTRA_TEST_KEYRING=1
    fi
  fi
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
