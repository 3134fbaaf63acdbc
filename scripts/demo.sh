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

# shellcheck source=scripts/demo-sim.sh
source "$here/scripts/demo-sim.sh"
sim_start "$here" "$pki" "$(mktemp -d "${TMPDIR:-/tmp}/inut-demo.XXXXXX")" \
  --schemas "$here/data/Schemas" --verify-signature --ambiente 2 --uf 35
port=$sim_port

# The demo folder stands where the program's folder stands for a shop.
demo_program_folder "$here" "$pki" "$demo" "$port"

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
