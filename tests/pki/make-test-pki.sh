#!/usr/bin/env bash
# Makes the throwaway test PKI into OUTDIR: a root CA "AC Teste Raiz", ICP-Brasil-like client
# certificates (company name and CNPJ in the common name, CNPJ or CPF in subjectAltName
# other-names), an expired client, a localhost server and a server signed by an untrusted CA.
# Only the openssl command is used. Every file is made in a scratch folder and moved into OUTDIR,
# and OUTDIR/.done is written last, so an interrupted run leaves no half-made set behind.
# Running it again remakes the whole set.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
rm -f "$out/.done"

work=$(mktemp -d "${TMPDIR:-/tmp}/test-pki.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A test-only password, shared by every PKCS#12 file except client-nopass.pfx.
password=teste1234
printf '%s' "$password" >pfx-password.txt

newkey() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }

cat >ext.cnf <<'EOF'
[client_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
subjectAltName = otherName:2.16.76.1.3.3;OCTETSTRING:11222333000181
authorityKeyIdentifier = keyid
subjectKeyIdentifier = hash

[cpf_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = clientAuth
# Birth date (8), CPF (11), NIS (11), RG (15) and its issuer with state (6).
subjectAltName = otherName:2.16.76.1.3.1;OCTETSTRING:01011980529982247250000000000000000000000000000SSPSP
authorityKeyIdentifier = keyid

[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
authorityKeyIdentifier = keyid
EOF

# Root CAs.
newkey ca.key
openssl req -x509 -new -key ca.key -sha256 -days 3650 \
  -subj "/C=BR/O=ICP-Brasil Teste/CN=AC Teste Raiz" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem
newkey untrusted-ca.key
openssl req -x509 -new -key untrusted-ca.key -sha256 -days 3650 \
  -subj "/C=BR/O=Nao Confiavel/CN=AC Nao Confiavel" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -out untrusted-ca.pem

# sign NAME SUBJECT EXTSECTION CA [DAYS]
sign() {
  local name=$1 subject=$2 section=$3 ca=$4 days=${5:-1825}
  newkey "$name.key"
  openssl req -new -key "$name.key" -subj "$subject" -out "$name.csr"
  openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -sha256 \
    -days "$days" -extfile ext.cnf -extensions "$section" -out "$name.pem" 2>/dev/null
}

icp_subject="/C=BR/O=ICP-Brasil/ST=SP/L=SAO PAULO/OU=Certificado PJ A1/CN=EMPRESA DEMONSTRACAO LTDA:11222333000181"
sign client "$icp_subject" client_ext ca
sign server "/C=BR/O=Teste/CN=localhost" server_ext ca
sign server-untrusted "/C=BR/O=Teste/CN=localhost" server_ext untrusted-ca
# Common name without a number: the CNPJ comes from the other-name 2.16.76.1.3.3.
sign client-ext-cnpj "/C=BR/O=ICP-Brasil/OU=Certificado PJ A1/CN=EMPRESA SEM NUMERO NO NOME LTDA" \
  client_ext ca
# A person's certificate: the CPF comes from the other-name 2.16.76.1.3.1.
sign client-cpf "/C=BR/O=ICP-Brasil/OU=Certificado PF A1/CN=FULANO DE TAL" cpf_ext ca

# The expired client: validity from 2020-01-01 to 2021-01-01, through a minimal openssl ca set-up.
newkey client-expired.key
openssl req -new -key client-expired.key -subj "$icp_subject" -out client-expired.csr
mkdir -p ca-db
: >ca-db/index.txt
echo 1000 >ca-db/serial
cat >ca.cnf <<EOF
[ca]
default_ca = test_ca
[test_ca]
dir = $work/ca-db
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
countryName = optional
stateOrProvinceName = optional
localityName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
EOF
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in client-expired.csr \
  -startdate 20200101000000Z -enddate 20210101000000Z -extfile ext.cnf -extensions client_ext \
  -notext -out client-expired.pem 2>/dev/null

export PFXPASS=$password
openssl pkcs12 -export -in client.pem -inkey client.key -certfile ca.pem -name client \
  -passout env:PFXPASS -out client.pfx
openssl pkcs12 -export -legacy -in client.pem -inkey client.key -certfile ca.pem -name client \
  -passout env:PFXPASS -out client-legacy.pfx
openssl pkcs12 -export -in client.pem -inkey client.key -certfile ca.pem -name client \
  -passout pass: -out client-nopass.pfx
openssl pkcs12 -export -in client-expired.pem -inkey client-expired.key -certfile ca.pem \
  -name client-expired -passout env:PFXPASS -out client-expired.pfx
openssl pkcs12 -export -in client-ext-cnpj.pem -inkey client-ext-cnpj.key -certfile ca.pem \
  -name client-ext-cnpj -passout env:PFXPASS -out client-ext-cnpj.pfx
openssl pkcs12 -export -in client-cpf.pem -inkey client-cpf.key -certfile ca.pem -name client-cpf \
  -passout env:PFXPASS -out client-cpf.pfx

chmod 600 ./*.key ./*.pfx
for f in ca.pem ca.key untrusted-ca.pem \
  client.pem client.key client.pfx client-legacy.pfx client-nopass.pfx \
  client-expired.pem client-expired.key client-expired.pfx \
  client-ext-cnpj.pem client-ext-cnpj.pfx client-cpf.pem client-cpf.pfx \
  server.pem server.key server-untrusted.pem server-untrusted.key pfx-password.txt; do
  mv -f "$f" "$out/$f"
done
touch "$out/.done"
