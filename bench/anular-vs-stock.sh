#!/usr/bin/env bash
# Whole-run benchmark of one voiding: "inutilizacao-cli anular" against the local authority
# simulator, next to the same voiding done by stock tools (xmlsec1 --sign on a templated request,
# with the client certificate's key and certificate in PEM form, so that the signature carries one
# X509Certificate as the authority's schema wants; then curl with the same client certificate).
# Prints, for each, the mean wall time, the mean CPU
# time (user + system) and the largest peak resident memory over RUNS runs (default 10), taken
# with GNU time. Every run voids a new number, so both sides do the full exchange.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
runs=${RUNS:-10}
cli=$build/bin/inutilizacao-cli
[[ -x $cli ]] || "$here/scripts/build.sh"
for tool in xmlsec1 curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "falta a ferramenta: $tool" >&2; exit 1; }
done

pki=$build/bench/pki
[[ -f $pki/.done ]] || "$here/tests/pki/make-test-pki.sh" "$pki" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/inut-bench.XXXXXX")
# shellcheck source=scripts/demo-sim.sh
source "$here/scripts/demo-sim.sh"
sim_start "$here" "$pki" "$work"
url=https://127.0.0.1:$sim_port/ws/NFeInutilizacao4

# The program's folder.
prog=$work/programa
demo_program_folder "$here" "$pki" "$prog" "$sim_port"

# The stock tools' voiding: fill the template, sign it, wrap it, post it.
ano=$(date +%Y)
cat >"$work/stock.sh" <<'STOCK'
#!/usr/bin/env bash
set -euo pipefail
n=$1 ano=$2 pki=$3 url=$4 dir=$5
nf=$(printf '%09d' "$n")
id="ID35${ano:2:2}1122233300018165001${nf}${nf}"
cat >"$dir/t-$n.xml" <<XML
<inutNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><infInut Id="$id"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>${ano:2:2}</ano><CNPJ>11222333000181</CNPJ><mod>65</mod><serie>1</serie><nNFIni>$n</nNFIni><nNFFin>$n</nNFFin><xJust>Rejeitada pelo Fisco - SEFAZ</xJust></infInut><Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/><Reference URI="#$id"><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/><Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature></inutNFe>
XML
signed=$(xmlsec1 --sign --privkey-pem "$pki/client.key,$pki/client.pem" --id-attr:Id infInut \
  "$dir/t-$n.xml" | sed '1{/^<?xml/d}')
printf '<?xml version="1.0" encoding="utf-8"?><soap12:Envelope xmlns:soap12="http://www.w3.org/2003/05/soap-envelope"><soap12:Body><nfeDadosMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/NFeInutilizacao4">%s</nfeDadosMsg></soap12:Body></soap12:Envelope>' \
  "$signed" >"$dir/e-$n.xml"
curl -sS --fail --http1.1 --cert "$pki/client.pem" --key "$pki/client.key" \
  --cacert "$pki/ca.pem" -H 'Content-Type: application/soap+xml; charset=utf-8' \
  --data-binary @"$dir/e-$n.xml" "$url" | grep -o '<cStat>[0-9]*</cStat>' | head -1
STOCK
chmod +x "$work/stock.sh"

base=$(( $(date +%s) % 100000000 * 10 ))
measure() {  # label command... ; appends "wall cpu rss" lines to $work/<label>
  /usr/bin/time -f '%e %U %S %M' -o "$work/t" "${@:2}" >"$work/out" 2>>"$work/err" || {
    echo "falhou: ${*:2}" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  awk '{printf "%s %.3f %s\n", $1, $2 + $3, $4}' "$work/t" >>"$work/$1"
}
for i in $(seq "$runs"); do
  measure cli "$cli" anular --pasta "$prog" --nota $((base + 2 * i)) --serie 1 --ano "$ano"
  grep -q '^Status: 102$' "$work/out" || { cat "$work/out" "$work/err" >&2; exit 1; }
  measure stock "$work/stock.sh" $((base + 2 * i + 1)) "$ano" "$pki" "$url" "$work"
  grep -q '<cStat>102</cStat>' "$work/out" || { cat "$work/out" "$work/err" >&2; exit 1; }
done

printf '%-38s %10s %10s %14s\n' "($runs runs each)" "wall (s)" "CPU (s)" "peak RSS (KiB)"
report() {
  awk -v label="$2" '{w += $1; c += $2; if ($3 > m) m = $3}
    END {printf "%-38s %10.3f %10.3f %14d\n", label, w / NR, c / NR, m}' "$work/$1"
}
report cli "inutilizacao-cli anular"
report stock "xmlsec1 --sign + curl (stock tools)"
