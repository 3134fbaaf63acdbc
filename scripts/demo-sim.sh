# Sourced by the demo and the benchmark: starts the local authority simulator on a free loopback
# port, and stops it (removing its scratch folder) when the calling script ends, however it ends;
# and lays out a program folder that voids through it.
#
#   sim_start REPO PKI SCRATCH [simulator options...]
#
# sets sim_port; when the simulator does not come up within 20 s its log is shown and the script
# exits.
#
#   demo_program_folder REPO PKI FOLDER PORT
#
# fills FOLDER as a shop's program folder: settings file (São Paulo, homologation, OpenSSL
# certificate and HTTP back-ends, libxml2 signer, the PKI's certificate without password), the
# schemas, the trusted roots with the PKI's CA added, and an address table pointing São Paulo's
# NFC-e voiding service at the simulator on PORT.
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

demo_program_folder() {
  local repo=$1 pki=$2 prog=$3 port=$4
  mkdir -p "$prog"
  rm -rf "$prog/Schemas" "$prog/CertificadosRaiz" "$prog/Certificados"
  cp -r "$repo/data/Schemas" "$prog/Schemas"
  cp -r "$repo/data/CertificadosRaiz" "$prog/CertificadosRaiz"
  cp "$pki/ca.pem" "$prog/CertificadosRaiz/demo-ca.pem"
  mkdir -p "$prog/Certificados"
  cp "$pki/client-nopass.pfx" "$prog/Certificados/client.pfx"
  cat >"$prog/Config_Corvane.Ini" <<INI
[NFCe]
Certificado=$prog/Certificados/client.pfx
TipoAbiente=1
SSLLib=1
CryptLib=1
HttpLib=3
XmlSignLig=4
SSLType=0
TimeOut=10000

[EMITENTE]
Emit_Cnpj=11222333000181
Emit_Estado=SP
INI
  printf '[NFCe_SP_H]\r\nNFeInutilizacao_4.00=https://127.0.0.1:%s/ws/NFeInutilizacao4\r\n' \
    "$port" >"$prog/FiscalNFeServicos.ini"
}
