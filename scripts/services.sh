# Sourced by quickstart and sandbox: runs a port monitor and a server manager for one
# RAVONEL_HOME, on a free port, and stops them and their servers again.

service_pids=()

# Builds the release programs, unless RAVONEL_BIN names a directory that has them already.
use_programs() {
  local root=$1
  if [[ -z ${RAVONEL_BIN:-} ]]; then
    "$root/scripts/build" release programs </dev/null >&2
    RAVONEL_BIN=$root/build/release/bin
  fi
  export PATH=$RAVONEL_BIN:$PATH
}

# Waits until the command succeeds; fails when the process $1 ends first.
wait_while_running() {
  until "${@:2}" >/dev/null 2>&1; do
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.02
  done
}

# In a session of its own, so that Ctrl-C at the terminal reaches only the user's command.
start_service() {
  setsid "$1" -console </dev/null >>"$RAVONEL_HOME/log/services.out" 2>&1 &
}

start_services() {
  export RAVONEL_HOME=$1
  unset RAVONEL_CFG RAVONEL_LOG
  (umask 077 && mkdir -p "$RAVONEL_HOME"/{config,log})
  cp -r "${BASH_SOURCE[0]%/*}/../lib" "$RAVONEL_HOME"
  if rv_pmadm -l >/dev/null; then
    echo "Ravonel is already running in $RAVONEL_HOME" >&2
    return 1
  fi

  local attempt
  for attempt in {1..20}; do
    export RAVONEL_PORTMON_ADDR=tcp-$((20000 + RANDOM % 10000))
    start_service rv_portmon
    if wait_while_running $! rv_pmadm -l; then
      service_pids=($!)
      rm -f "$RAVONEL_HOME/config/RavonelDOZI.pipe"
      start_service rv_dozi
      service_pids+=($!)
      wait_while_running $! test -S "$RAVONEL_HOME/config/RavonelDOZI.pipe" && return
      break
    fi
  done
  tail -n 3 "$RAVONEL_HOME/log/services.out" >&2
  return 1
}

# The running servers of this home.
server_pids() {
  local process
  for process in $(grep -lx rvs /proc/[0-9]*/comm 2>/dev/null); do
    process=${process%/comm}
    if grep -qzxF "RAVONEL_HOME=$RAVONEL_HOME" "$process/environ" 2>/dev/null; then
      echo "${process#/proc/}"
    fi
  done
}

stop_services() {
  ((${#service_pids[@]})) || return 0
  local servers
  servers=$(server_pids)
  [[ -z $servers ]] || kill $servers 2>/dev/null || true
  while [[ -n $(server_pids) ]]; do sleep 0.02; done
  kill "${service_pids[@]}" 2>/dev/null || true
  wait "${service_pids[@]}" || true
}
