#!/usr/bin/python3
"""Generates engine/BuiltinServices.cpp, the service address table built into the program, from
the authorities' published addresses in data/sefaz/ (sefaz-endpoints.tsv: addresses by model,
place, environment, service and version; sefaz-authorizers.tsv: which server authorises each
state). Run it again after updating the data; the output is committed. With --check it only
tells (exit status 1) whether the committed file differs from what the data gives.

Shape of the table: the NF-e sections of the 27 states, the NF-e shared services (SVAN, SVRS,
SVC-AN, SVC-RS, AN), the NFC-e sections of the 27 states, the NFC-e shared services (SVAN, SVRS),
then the sections of service namespaces and SOAP actions. A state served by another server gets
"Usar=<that server's section>"; its NFC-e sections still carry their own QR-code and consultation
addresses. Only addresses present in the data are written."""
import csv
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(ROOT, "data", "sefaz")
OUT = os.path.join(ROOT, "engine", "BuiltinServices.cpp")

STATES = ("AC AL AP AM BA CE DF ES GO MA MG MS MT PA PB PE PI PR RJ RN RO RS RR SC SE SP TO").split()
NFE_SHARED = ("SVAN", "SVRS", "SVC-AN", "SVC-RS", "AN")
NFCE_SHARED = ("SVAN", "SVRS")
ENVS = ("P", "H")
PREFIX = {"55": "NFe", "65": "NFCe"}
# Address keys in the order they are written within a section.
SERVICE_ORDER = ("NfeStatusServico", "NfeInutilizacao")
NS = "http://www.portalfiscal.inf.br/nfe"

# (key, service namespace path, SOAP operation) of the version 4.00 services.
V4_SERVICES = (
    ("NFeAutorizacao_4.00", "NFeAutorizacao4", "nfeAutorizacaoLote"),
    ("NFeRetAutorizacao_4.00", "NFeRetAutorizacao4", "nfeRetAutorizacaoLote"),
    ("NfeInutilizacao_4.00", "NFeInutilizacao4", "nfeInutilizacaoNF"),
    ("NFeConsultaProtocolo_4.00", "NFeConsulta4", "nfeConsultaNF"),
    ("NFeStatusServico_4.00", "NFeStatusServico4", "nfeStatusServicoNF"),
    ("RecepcaoEvento_4.00", "NFeRecepcaoEvento4", "nfeRecepcaoEventoNF"),
    ("CadConsultaCadastro_4.00", "CadConsultaCadastro4", "consultaCadastro"),
)
# São Paulo names its services without the capital E.
SP_NAMES = {
    "NFeAutorizacao4": "NfeAutorizacao4",
    "NFeRetAutorizacao4": "NfeRetAutorizacao4",
    "NFeInutilizacao4": "NfeInutilizacao4",
    "NFeConsulta4": "NfeConsulta4",
    "NFeStatusServico4": "NfeStatusServico4",
    "NFeRecepcaoEvento4": "RecepcaoEvento4",
}


def read_tsv(name):
    with open(os.path.join(DATA, name), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def main():
    endpoints = read_tsv("sefaz-endpoints.tsv")
    authorizers = {(r["model"], r["uf"]): r["authorizer"] for r in read_tsv("sefaz-authorizers.tsv")}

    addresses = {}  # (model, place, env) -> {key: url}
    for r in endpoints:
        key = r["service"] if r["version"] == "-" else r["service"] + "_" + r["version"]
        addresses.setdefault((r["model"], r["place"], r["environment"]), {})[key] = r["url"]

    def address_keys(model, place, env):
        found = addresses.get((model, place, env), {})
        keys = []
        for service in SERVICE_ORDER:
            keys += [(k, v) for k, v in found.items() if k.startswith(service + "_")]
        return keys

    lines = [";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;"]

    def section(name, entries):
        lines.append("[" + name + "]")
        lines.extend(k + "=" + v for k, v in entries)
        lines.append("")

    for uf in STATES:
        for env in ENVS:
            auth = authorizers[("55", uf)]
            entries = []
            if auth != uf:
                entries.append(("Usar", "NFe_%s_%s" % (auth, env)))
            entries += address_keys("55", uf, env)
            if uf == "BA":
                entries.append(("SoapAction", "SOAP_V4_BA"))
            section("NFe_%s_%s" % (uf, env), entries)
    for place in NFE_SHARED:
        for env in ENVS:
            section("NFe_%s_%s" % (place, env), address_keys("55", place, env))

    lines.append(";;;;;;;;;;;;;; ENDERECOS DA NFCe ;;;;;;;;;;;;;;;;")
    for uf in STATES:
        for env in ENVS:
            auth = authorizers[("65", uf)]
            entries = []
            if auth != uf:
                entries.append(("Usar", "NFCe_%s_%s" % (auth, env)))
            own = address_keys("65", uf, env)
            if uf == "SP" and env == "H":
                # The table has always spelled this key so; lookups ignore letter case.
                own = [("NFeInutilizacao_4.00" if k == "NfeInutilizacao_4.00" else k, v)
                       for k, v in own]
            entries += own
            found = addresses.get(("65", uf, env), {})
            for key in ("URL-QRCode", "URL-ConsultaNFCe"):
                if key in found:
                    entries.append((key, found[key]))
            section("NFCe_%s_%s" % (uf, env), entries)
    for place in NFCE_SHARED:
        for env in ENVS:
            section("NFCe_%s_%s" % (place, env), address_keys("65", place, env))

    def ns_section(name, sp, with_action):
        entries = []
        for key, service, action in V4_SERVICES:
            service = SP_NAMES.get(service, service) if sp else service
            value = NS + "/wsdl/" + service + ("/" + action if with_action else "")
            entries.append((key, value))
        section(name, entries)

    ns_section("WSDL_V4", False, False)
    ns_section("SOAP_V4", False, True)
    ns_section("WSDL_V4_SP", True, False)
    ns_section("SOAP_V4_SP", True, True)
    ns_section("SOAP_V4_BA", False, True)
    while lines and lines[-1] == "":
        lines.pop()

    for line in lines:
        if '"' in line or "\\" in line:
            sys.exit("unexpected character in table line: " + line)

    out = [
        "// Generated by scripts/gen-services-table.py from data/sefaz/; do not edit by hand.",
        "#include \"engine/BuiltinServices.h\"",
        "",
        "namespace fiscal {",
        "",
        "std::string_view BuiltinServicesIni() {",
        "  // clang-format off",
        "  static constexpr std::string_view kTable =",
    ]
    out += ['      "%s\\r\\n"' % line for line in lines]
    out[-1] += ";"
    out += ["  // clang-format on", "  return kTable;", "}", "", "}  // namespace fiscal", ""]
    text = "\n".join(out)
    if "--check" in sys.argv[1:]:
        with open(OUT, encoding="utf-8", newline="") as f:
            if f.read() != text:
                sys.exit(OUT + " is out of date: run scripts/gen-services-table.py")
        return
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
