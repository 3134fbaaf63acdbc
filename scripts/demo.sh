#!/usr/bin/env bash
# The main job on the built-in demo set-up: builds everything, starts the local authority
# simulator with a demo PKI on a free loopback port, lays out a demo folder (settings file,
# schemas, trusted roots, an address table pointing at the simulator) and voids one NFC-e number
# with "inutilizacao-cli anular". Nothing leaves the machine and no process is left running.
# Options: NOTA (default: taken from the clock) and SERIE (default 1) in the environment.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

"$here/scripts/build.sh"

demo=$build/demo
pki=$demo/pki
cli=$build/bin/inutilizacao-cli

# The demo PKI is made once; a half-made one (no .done) is made again.
[[ -f $pki/.done ]] || "$here/tests/pki/make-test-pki.sh" "$pki" >/dev/null

# The demo folder stands where the program's folder stands for a shop.
mkdir -p "$demo"
rm -rf "$demo/Schemas" "$demo/CertificadosRaiz" "$demo/Certificados"
cp -r "$here/data/Schemas" "$demo/Schemas"
cp -r "$here/data/CertificadosRaiz" "$demo/CertificadosRaiz"
cp "$pki/ca.pem" "$demo/CertificadosRaiz/demo-ca.pem"
mkdir -p "$demo/Certificados"
cp "$pki/client-nopass.pfx" "$demo/Certificados/client.pfx"

# shellcheck source=scripts/demo-sim.sh
source "$here/scripts/demo-sim.sh"
sim_start "$here" "$pki" "$(mktemp -d "${TMPDIR:-/tmp}/inut-demo.XXXXXX")" \
  --schemas "$here/data/Schemas" --verify-signature --ambiente 2 --uf 35
port=$sim_port

# São Paulo, homologation, OpenSSL certificate and HTTP back-ends, libxml2 signer.
cat >"$demo/Config_Corvane.Ini" <<INI
[NFCe]
Certificado=$demo/Certificados/client.pfx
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
  "$port" >"$demo/FiscalNFeServicos.ini"

nota=${NOTA:-$(( $(date +%s) % 1000000000 ))}
serie=${SERIE:-1}
ano=$(date +%Y)
echo "Inutilizando a NFC-e $nota, série $serie, ano $ano (SEFAZ simulada em 127.0.0.1:$port)"
echo "\$ inutilizacao-cli anular --pasta $demo --nota $nota --serie $serie --ano $ano"
status=0
"$cli" anular --pasta "$demo" --nota "$nota" --serie "$serie" --ano "$ano" || status=$?
# After a success the exchange files are removed; after a failure they stay for a look.
echo "Arquivos de troca em $demo/XML/Cancelados:"
if [[ -n $(ls -A "$demo/XML/Cancelados" 2>/dev/null) ]]; then
  ls -1 "$demo/XML/Cancelados" | sed 's/^/  /'
else
  echo "  (nenhum)"
fi
exit "$status"
