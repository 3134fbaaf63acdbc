# Sourced by the demo and the benchmark: starts the local authority simulator on a free loopback
# port, and stops it (removing its scratch folder) when the calling script ends, however it ends.
#
#   sim_start REPO PKI SCRATCH [simulator options...]
#
# sets sim_port; when the simulator does not come up within 20 s its log is shown and the script
# exits.
sim_pid=
sim_scratch=

sim_stop() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  [[ -z $sim_scratch ]] || rm -rf "$sim_scratch"
}

sim_start() {
  local repo=$1 pki=$2
  sim_scratch=$3
  shift 3
  trap sim_stop EXIT
  /usr/bin/python3 "$repo/tools/sefaz-sim/sefaz_sim.py" --cert "$pki/server.pem" \
    --key "$pki/server.key" --ca "$pki/ca.pem" --port 0 --port-file "$sim_scratch/port" "$@" \
    >/dev/null 2>"$sim_scratch/sim.log" &
  sim_pid=$!
  for _ in $(seq 200); do
    [[ -s $sim_scratch/port ]] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s $sim_scratch/port ]]; then
    echo "O simulador da SEFAZ não iniciou:" >&2
    cat "$sim_scratch/sim.log" >&2
    exit 1
  fi
  sim_port=$(cat "$sim_scratch/port")
}
