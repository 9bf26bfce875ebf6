# Starts and stops a private desktop session: Xvfb, icewm with four desktops and a system
# tray, and a D-Bus session bus. Sourced by tools/test, tools/run and the benchmark scripts.
# VARNULO_SCREEN_SIZE sets the screen (default 1280x800).

varnulo_session_pids=()

# varnulo_session_start <state-folder> [desktop-count]
varnulo_session_start() {
  local state="$1" desktops="${2:-4}"
  rm -rf "$state"
  mkdir -p "$state/icewm"
  local names="" i
  for i in $(seq 1 "$desktops"); do
    names+="${names:+, }\" $i \""
  done
  cat > "$state/icewm/preferences" <<PREFS
WorkspaceNames=$names
TaskBarShowTray=1
TaskBarShowWorkspaces=1
ShowTaskBar=1
TaskBarAutoHide=0
PREFS

  # The server picks a free display number itself and writes it to the pipe, so runs that
  # start at the same moment never share a display.
  local display fifo="$state/displayfd"
  mkfifo "$fifo"
  # Own sessions: Ctrl+C in the terminal must not stop the display under a running application.
  setsid Xvfb -displayfd 3 -screen 0 "${VARNULO_SCREEN_SIZE:-1280x800}x24" -nolisten tcp 3>"$fifo" >"$state/xvfb.log" 2>&1 &
  local xvfb_pid=$!
  varnulo_session_pids+=("$xvfb_pid")
  read -r -t 30 display <"$fifo" || true
  rm -f "$fifo"
  if [ -z "${display:-}" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start (see $state/xvfb.log)" >&2
    return 1
  fi
  export DISPLAY=":$display"
  local tries=0
  until xprop -root >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then echo "Xvfb did not start" >&2; return 1; fi
    sleep 0.1
  done

  ICEWM_PRIVCFG="$state/icewm" setsid icewm >"$state/icewm.log" 2>&1 &
  varnulo_session_pids+=("$!")
  tries=0
  until xprop -root _NET_NUMBER_OF_DESKTOPS 2>/dev/null | grep -q "= $desktops"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then echo "icewm did not announce $desktops desktops" >&2; return 1; fi
    sleep 0.1
  done

  local bus
  bus="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=2 2>"$state/dbus.pid")"
  export DBUS_SESSION_BUS_ADDRESS="$bus"
  varnulo_session_dbus_pid="$(head -n1 "$state/dbus.pid")"
  export VARNULO_SESSION_STATE="$state"
}

varnulo_session_stop() {
  local pid
  if [ -n "${varnulo_session_dbus_pid:-}" ]; then
    kill "$varnulo_session_dbus_pid" 2>/dev/null || true
  fi
  for pid in "${varnulo_session_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${varnulo_session_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  varnulo_session_pids=()
}
