#!/usr/bin/python3
"""Local stand-in for a state tax authority's number-range voiding web service.

Serves the SOAP 1.2 service NFeInutilizacao4 over HTTPS on 127.0.0.1, demanding and verifying a
client certificate, and answers every voiding request with a retInutNFe built from it, the way an
authority does. Besides the service it offers fault routes for transport tests (/fault/...), an
echo of the raw request (/echo) and the facts of the TLS session (/tls-info).

Python standard library only; xmllint and xmlsec1 are used when present (schema and signature
checks). Prints "PORT <n>" on stdout once listening; exits cleanly on SIGTERM or SIGINT.
"""

import argparse
import http.server
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import xml.etree.ElementTree as ET
from datetime import datetime, timedelta, timezone
from urllib.parse import parse_qs, urlencode, urlsplit
from xml.sax.saxutils import escape

NS_NFE = "http://www.portalfiscal.inf.br/nfe"
NS_WSDL = NS_NFE + "/wsdl/NFeInutilizacao4"
NS_SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
NS_SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
NS_DSIG = "http://www.w3.org/2000/09/xmldsig#"
NS_XSI = "http://www.w3.org/2001/XMLSchema-instance"
NS_XSD = "http://www.w3.org/2001/XMLSchema"

LAYOUT_VERSION = "4.00"
VER_APLIC = "SEFAZSIM-4.00"
AUTHORITY_TZ = timezone(timedelta(hours=-3))
MAX_BODY = 1024 * 1024
SOAP_CONTENT_TYPE = "application/soap+xml; charset=utf-8"

# The answers this authority gives, by status code (texts as the authorities publish them).
MOTIVOS = {
    102: "Inutilização de número homologado",
    207: "Rejeição: CNPJ do emitente inválido",
    213: "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital",
    215: "Rejeição: Falha no schema XML",
    226: "Rejeição: Código da UF do Emitente diverge da UF autorizadora",
    239: "Rejeição: Cabeçalho - Versão do arquivo XML não suportada",
    241: "Rejeição: Um número da faixa já foi utilizado",
    243: "Rejeição: XML Mal Formado",
    252: "Rejeição: Ambiente informado diverge do Ambiente de recebimento",
    256: "Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ",
    297: "Rejeição: Assinatura difere do calculado",
    453: "Rejeição: Ano de inutilização não pode ser superior ao Ano atual",
    454: "Rejeição: Ano de inutilização não pode ser inferior a 2006",
    563: "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização",
}

UF_CODES = {"11", "12", "13", "14", "15", "16", "17", "21", "22", "23", "24", "25", "26", "27",
            "28", "29", "31", "32", "33", "35", "41", "42", "43", "50", "51", "52", "53"}

# Shapes of the request fields (the authority's schema types), checked even without xmllint.
FIELD_SHAPES = [
    ("tpAmb", r"[12]"),
    ("xServ", r"INUTILIZAR"),
    ("cUF", r"\d{2}"),
    ("ano", r"\d{2}"),
    ("CNPJ", r"\d{14}"),
    ("mod", r"55|65"),
    ("serie", r"0|[1-9]\d{0,2}"),
    ("nNFIni", r"[1-9]\d{0,8}"),
    ("nNFFin", r"[1-9]\d{0,8}"),
    ("xJust", r"\S(.{13,253})\S"),
]


def log(text):
    stamp = datetime.now().strftime("%H:%M:%S.%f")[:-3]
    print(f"{stamp} {text}", file=sys.stderr, flush=True)


def q(name, ns=NS_NFE):
    return "{" + ns + "}" + name


def to_ascii(text):
    return unicodedata.normalize("NFKD", text).encode("ascii", "ignore").decode("ascii")


def valid_cnpj(cnpj):
    if not re.fullmatch(r"\d{14}", cnpj) or len(set(cnpj)) == 1:
        return False
    digits = [int(c) for c in cnpj]
    for size in (12, 13):
        weights = list(range(size - 7, 1, -1)) + list(range(9, 1, -1))
        rest = sum(d * w for d, w in zip(digits[:size], weights)) % 11
        if digits[size] != (0 if rest < 2 else 11 - rest):
            return False
    return True


def cnpj_of_certificate(peercert):
    """ICP-Brasil e-CNPJ certificates end their common name with ":" and the 14 digits."""
    for rdn in (peercert or {}).get("subject", ()):
        for key, value in rdn:
            if key == "commonName":
                match = re.search(r":(\d{14})$", value)
                if match:
                    return match.group(1)
    return None


class Rejection(Exception):
    def __init__(self, cstat, echo=None):
        super().__init__(cstat)
        self.cstat = cstat
        self.echo = echo or {}


class SoapFault(Exception):
    def __init__(self, code, reason):
        super().__init__(reason)
        self.code = code
        self.reason = reason


class Answer:
    """One retInutNFe: status, echoed request fields and, for a voided range, the protocol."""

    def __init__(self, cstat, xmotivo, tp_amb, c_uf, echo=None, nprot=None, dh_recbto=None):
        self.cstat = cstat
        self.xmotivo = xmotivo
        self.tp_amb = tp_amb
        self.c_uf = c_uf
        self.echo = echo or {}
        self.nprot = nprot
        self.dh_recbto = dh_recbto or datetime.now(AUTHORITY_TZ).strftime("%Y-%m-%dT%H:%M:%S-03:00")

    def ret_inut(self, prefix="", motivo_suffix=""):
        p = prefix + ":" if prefix else ""
        ns_decl = f"xmlns:{prefix}" if prefix else "xmlns"
        parts = [f'<{p}retInutNFe versao="{LAYOUT_VERSION}" {ns_decl}="{NS_NFE}">']
        parts.append(f'<{p}infInut Id="ID{self.nprot}">' if self.nprot else f"<{p}infInut>")

        def field(tag, value):
            parts.append(f"<{p}{tag}>{escape(str(value))}</{p}{tag}>")

        field("tpAmb", self.tp_amb)
        field("verAplic", VER_APLIC)
        field("cStat", self.cstat)
        parts.append(f"<{p}xMotivo>{escape(self.xmotivo)}{motivo_suffix}</{p}xMotivo>")
        field("cUF", self.c_uf)
        for tag in ("ano", "CNPJ", "mod", "serie", "nNFIni", "nNFFin"):
            if tag in self.echo:
                field(tag, self.echo[tag])
        field("dhRecbto", self.dh_recbto)
        if self.nprot:
            field("nProt", self.nprot)
        parts.append(f"</{p}infInut></{p}retInutNFe>")
        return "".join(parts)


def soap_envelope(content, prefix="soap", body_prefix=None, doctype=""):
    """The SOAP 1.2 answer envelope around the service's result element."""
    head = '<?xml version="1.0" encoding="utf-8"?>'
    result = (f'<{body_prefix}:nfeResultMsg xmlns:{body_prefix}="{NS_WSDL}">{content}'
              f"</{body_prefix}:nfeResultMsg>" if body_prefix else
              f'<nfeResultMsg xmlns="{NS_WSDL}">{content}</nfeResultMsg>')
    return (f'{head}{doctype}<{prefix}:Envelope xmlns:{prefix}="{NS_SOAP12}" xmlns:xsi="{NS_XSI}" '
            f'xmlns:xsd="{NS_XSD}"><{prefix}:Body>{result}</{prefix}:Body></{prefix}:Envelope>')


def soap_fault(code, reason):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            f'<soap:Envelope xmlns:soap="{NS_SOAP12}"><soap:Body><soap:Fault>'
            f"<soap:Code><soap:Value>soap:{code}</soap:Value></soap:Code>"
            f'<soap:Reason><soap:Text xml:lang="pt-BR">{escape(reason)}</soap:Text></soap:Reason>'
            "</soap:Fault></soap:Body></soap:Envelope>")


def extract_raw_element(body, name):
    """The bytes of the first element called name (any prefix), exactly as the client sent them."""
    start = re.search(rb"<(?:[A-Za-z_][\w.-]*:)?" + name.encode() + rb"[\s>/]", body)
    if not start:
        return None
    end = re.compile(rb"</(?:[A-Za-z_][\w.-]*:)?" + name.encode() + rb"\s*>").search(body, start.start())
    return body[start.start():end.end()] if end else None


class Authority:
    """The voiding rules and the record of voided ranges (in memory, optionally in a JSON file)."""

    def __init__(self, options, work_dir):
        self.options = options
        self.work_dir = work_dir
        self.lock = threading.Lock()
        self.voided = []
        self.sequence = 0
        self.saved = 0
        self.trusted_pems = []
        if options.state and os.path.exists(options.state):
            try:
                with open(options.state, encoding="utf-8") as f:
                    state = json.load(f)
                self.voided = [dict(entry) for entry in state.get("voided", [])]
                self.sequence = int(state.get("sequence", 0))
            except (ValueError, TypeError, AttributeError) as e:
                raise ValueError(f"{options.state}: unreadable state file ({e})") from e
        if options.save_dir:
            os.makedirs(options.save_dir, exist_ok=True)
            numbers = [int(m.group(1)) for m in
                       (re.match(r"(\d+)-", n) for n in os.listdir(options.save_dir)) if m]
            self.saved = max(numbers, default=0)
        if options.verify_signature:
            self.trusted_pems = self._split_pem_bundle(options.ca)

    def _split_pem_bundle(self, path):
        """xmlsec1 takes one certificate per --trusted-pem: split the CA bundle into files."""
        with open(path, encoding="ascii") as f:
            blocks = re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----",
                                f.read(), re.S)
        files = []
        for i, block in enumerate(blocks):
            name = os.path.join(self.work_dir, f"trusted-{i}.pem")
            with open(name, "w", encoding="ascii") as f:
                f.write(block + "\n")
            files.append(name)
        return files

    def save_request(self, body, inut):
        if not self.options.save_dir:
            return
        with self.lock:
            self.saved += 1
            number = self.saved
        base = os.path.join(self.options.save_dir, f"{number:04d}")
        with open(base + "-soap.xml", "wb") as f:
            f.write(body)
        if inut is not None:
            with open(base + "-inutNFe.xml", "wb") as f:
                f.write(inut)

    def _persist(self):
        if not self.options.state:
            return
        tmp = self.options.state + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({"sequence": self.sequence, "voided": self.voided}, f, indent=1)
        os.replace(tmp, self.options.state)

    def motivo(self, cstat):
        text = MOTIVOS[cstat]
        return to_ascii(text) if self.options.ascii else text

    def answer(self, body, peercert):
        """Judges one request body and returns the Answer (raises SoapFault for dispatch faults)."""
        default_amb = self.options.ambiente or "2"
        default_uf = self.options.uf or "35"
        self.save_request(body, extract_raw_element(body, "inutNFe"))
        try:
            request = self._read_request(body)
        except Rejection as r:
            return Answer(r.cstat, self.motivo(r.cstat), r.echo.get("tpAmb", default_amb),
                          r.echo.get("cUF", default_uf))
        fields = request["fields"]
        echo = {k: fields[k] for k in ("ano", "CNPJ", "mod", "serie", "nNFIni", "nNFFin")}
        try:
            self._check_signature(request["raw"])
            self._check_issuer(fields, peercert)
            with self.lock:
                return self._decide(fields, echo)
        except Rejection as r:
            return Answer(r.cstat, self.motivo(r.cstat), fields["tpAmb"], fields["cUF"], echo)

    def _read_request(self, body):
        if re.search(rb"<!DOCTYPE", body, re.I):
            raise Rejection(243)  # the authority refuses documents that carry a DTD
        try:
            root = ET.fromstring(body)
        except ET.ParseError:
            raise Rejection(243)
        if root.tag == q("Envelope", NS_SOAP11):
            raise SoapFault("VersionMismatch", "Este serviço atende somente SOAP 1.2.")
        if root.tag != q("Envelope", NS_SOAP12) or root.find(q("Body", NS_SOAP12)) is None:
            raise SoapFault("Sender", "Envelope SOAP 1.2 esperado.")
        dados = root.find(q("Body", NS_SOAP12)).find(q("nfeDadosMsg", NS_WSDL))
        if dados is None:
            raise SoapFault("Sender", "Elemento nfeDadosMsg não encontrado no corpo SOAP.")
        inut = dados.find(q("inutNFe"))
        raw = extract_raw_element(body, "inutNFe")
        if inut is None or raw is None:
            raise Rejection(215)
        inf = inut.find(q("infInut"))
        if inf is None:
            raise Rejection(215)
        fields = {tag: (inf.findtext(q(tag)) or "") for tag, _ in FIELD_SHAPES}
        usable = {k: v for k, v in fields.items()
                  if (k == "tpAmb" and v in ("1", "2")) or (k == "cUF" and v in UF_CODES)}
        if inut.get("versao") != LAYOUT_VERSION:
            raise Rejection(239, usable)
        shapes_ok = all(re.fullmatch(shape, fields[tag], re.S) for tag, shape in FIELD_SHAPES)
        if (not shapes_ok or fields["cUF"] not in UF_CODES
                or not re.fullmatch(r"ID\d{41}", inf.get("Id", ""))
                or inut.find(q("Signature", NS_DSIG)) is None):
            raise Rejection(215, usable)
        if self.options.schemas and not self._valid_against_schema(raw):
            raise Rejection(215, usable)
        return {"fields": fields, "raw": raw}

    def _run_checker(self, args, raw):
        fd, path = tempfile.mkstemp(suffix=".xml", dir=self.work_dir)
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(raw)
            done = subprocess.run(args + [path], capture_output=True, timeout=30)
            if done.returncode != 0:
                log(f"{args[0]} refused the request: "
                    f"{done.stderr.decode('utf-8', 'replace').strip()[:500]}")
            return done.returncode == 0
        finally:
            os.unlink(path)

    def _valid_against_schema(self, raw):
        schema = os.path.join(self.options.schemas, "inutNFe_v4.00.xsd")
        return self._run_checker(["xmllint", "--noout", "--nonet", "--schema", schema], raw)

    def _check_signature(self, raw):
        if not self.options.verify_signature:
            return
        args = ["xmlsec1", "--verify", "--id-attr:Id", NS_NFE + ":infInut"]
        for pem in self.trusted_pems:
            args += ["--trusted-pem", pem]
        if not self._run_checker(args, raw):
            raise Rejection(297)

    def _check_issuer(self, fields, peercert):
        if self.options.ambiente and fields["tpAmb"] != self.options.ambiente:
            raise Rejection(252)
        if self.options.uf and fields["cUF"] != self.options.uf:
            raise Rejection(226)
        if self.options.check_cnpj_cert:
            cert_cnpj = cnpj_of_certificate(peercert)
            if cert_cnpj and cert_cnpj[:8] != fields["CNPJ"][:8]:
                raise Rejection(213)
        if not valid_cnpj(fields["CNPJ"]):
            raise Rejection(207)
        year = datetime.now(AUTHORITY_TZ).year % 100
        if int(fields["ano"]) > year:
            raise Rejection(453)
        if int(fields["ano"]) < 6:
            raise Rejection(454)

    def _decide(self, fields, echo):
        first, last = sorted((int(fields["nNFIni"]), int(fields["nNFFin"])))
        key = {k: fields[k] for k in ("CNPJ", "mod", "serie", "ano")}
        if self.options.answer:
            cstat, motivo = self.options.answer
            if cstat != 102:
                return Answer(cstat, motivo, fields["tpAmb"], fields["cUF"], echo)
        else:
            if any(first <= n <= last for n in self.options.used):
                raise Rejection(241)
            for entry in self.voided:
                if all(entry[k] == v for k, v in key.items()):
                    if (entry["nNFIni"], entry["nNFFin"]) == (first, last):
                        raise Rejection(563)
                    if entry["nNFIni"] <= last and first <= entry["nNFFin"]:
                        raise Rejection(256)
            motivo = self.motivo(102)
        self.sequence += 1
        nprot = f"1{fields['cUF']}{datetime.now(AUTHORITY_TZ).year % 100:02d}{self.sequence:010d}"
        answer = Answer(102, motivo, fields["tpAmb"], fields["cUF"], echo, nprot)
        self.voided.append(dict(key, nNFIni=first, nNFFin=last, nProt=nprot,
                                dhRecbto=answer.dh_recbto))
        self._persist()
        return answer


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SefazSim/1.0"
    sys_version = ""
    timeout = 30  # idle keep-alive connections are closed after this

    def log_message(self, format, *args):
        log(f"{self.client_address[0]}:{self.client_address[1]} {format % args}")

    def do_GET(self):
        self.route()

    def do_POST(self):
        self.route()

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks, total = [], 0
            while True:
                size = int(self.rfile.readline(100).split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(1000).strip():
                        pass
                    return b"".join(chunks)
                total += size
                if total > MAX_BODY:
                    raise ValueError("body too large")
                chunks.append(self.rfile.read(size))
                self.rfile.readline(10)
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            raise ValueError("body too large")
        return self.rfile.read(length) if length > 0 else b""

    def send(self, status, body, content_type=SOAP_CONTENT_TYPE, headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def route(self):
        try:
            body = self.read_body()
        except ValueError:
            self.close_connection = True
            self.send(413, "Corpo da requisição grande demais.\n", "text/plain; charset=utf-8")
            return
        url = urlsplit(self.path)
        path, query = url.path, parse_qs(url.query)
        segments = [s for s in path.split("/") if s]
        if path == "/echo":
            self.echo(body)
        elif path == "/tls-info":
            self.tls_info()
        elif segments[:1] == ["fault"] and len(segments) >= 2:
            self.fault(segments[1], segments[2:], query, body)
        elif re.search(r"nfeinutilizacao4$", path, re.I):
            self.voiding(body)
        else:
            self.send(404, "Serviço não encontrado.\n", "text/plain; charset=utf-8")

    def echo(self, body):
        lines = [self.requestline] + [f"{name}: {value}" for name, value in self.headers.items()]
        self.send(200, ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1", "replace") + body,
                  "text/plain; charset=utf-8")

    def tls_info(self):
        cert = self.connection.getpeercert() or {}
        subject = ", ".join(f"{k}={v}" for rdn in cert.get("subject", ()) for k, v in rdn)
        issuer = ", ".join(f"{k}={v}" for rdn in cert.get("issuer", ()) for k, v in rdn)
        cipher = self.connection.cipher()
        text = (f"protocol: {self.connection.version()}\n"
                f"cipher: {cipher[0] if cipher else ''}\n"
                f"sni: {getattr(self.connection, 'sim_sni', '') or ''}\n"
                f"alpn: {self.connection.selected_alpn_protocol() or ''}\n"
                f"client-subject: {subject}\nclient-issuer: {issuer}\n")
        self.send(200, text, "text/plain; charset=utf-8")

    def voiding_answer(self, body):
        return self.server.authority.answer(body, self.connection.getpeercert())

    def voiding(self, body, status=200, content_type=None, **render):
        ctype = self.headers.get("Content-Type", "") if content_type is None else content_type
        if body and "application/soap+xml" not in ctype.lower():
            self.send(415, f"Tipo de conteúdo '{ctype}' não atendido; esperado "
                      f"'application/soap+xml'.\n", "text/plain; charset=utf-8")
            return
        try:
            answer = self.voiding_answer(body)
        except SoapFault as fault:
            self.send(500, soap_fault(fault.code, fault.reason))
            return
        log(f"cStat {answer.cstat} {answer.xmotivo}")
        prefix_all = render.pop("prefix_all", False)
        suffix = render.pop("motivo_suffix", "")
        content = answer.ret_inut("ns3" if prefix_all else "", suffix)
        self.send(status, soap_envelope(content, **render))

    def hang_until_client_leaves(self, cap):
        deadline = time.monotonic() + cap
        self.connection.settimeout(0.2)
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(1):
                    return
            except (socket.timeout, ssl.SSLWantReadError):
                continue
            except OSError:
                return

    def fault(self, name, rest, query, body):
        cap = self.server.options.hang_cap
        if name == "timeout":
            self.close_connection = True
            self.hang_until_client_leaves(cap)
        elif name == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif name == "500":
            self.send(500, soap_fault("Receiver", "Server was unable to process request. "
                                      "---> Erro interno simulado do servidor."))
        elif name == "redirect" and len(rest) == 1 and rest[0].isdigit():
            self.redirect(int(rest[0]), query, body)
        elif name == "noresult":
            self.send(200, '<?xml version="1.0" encoding="utf-8"?>'
                      f'<soap:Envelope xmlns:soap="{NS_SOAP12}"><soap:Body/></soap:Envelope>')
        elif name == "prefixed":
            self.voiding(body, prefix="env", body_prefix="ns2")
        elif name == "prefixed-all":
            self.voiding(body, prefix="env", body_prefix="ns2", prefix_all=True)
        elif name == "doctype":
            doctype = ('<!DOCTYPE soap:Envelope [<!ENTITY int "ENTIDADE-INTERNA-EXPANDIDA">'
                       '<!ENTITY xxe SYSTEM "file:///etc/passwd">]>')
            self.voiding(body, doctype=doctype, motivo_suffix=" &int;&xxe;")
        elif name == "delay" and len(rest) == 1 and re.fullmatch(r"\d+(\.\d+)?", rest[0]):
            time.sleep(min(float(rest[0]), cap))
            self.voiding(body)
        elif name == "status" and len(rest) == 1 and re.fullmatch(r"[2-5]\d\d", rest[0]):
            self.voiding(body, status=int(rest[0]))
        else:
            self.send(404, "Rota de falha desconhecida.\n", "text/plain; charset=utf-8")

    def redirect(self, steps, query, body):
        # A 302/303 makes the client repeat the request as GET without body: the chain keeps the
        # original request under a token so that its end still answers that request.
        token = query.get("t", [""])[0]
        if steps == 0:
            content_type = None
            if not body and token:
                body, content_type = self.server.pending_redirects.get(token, (b"", ""))
            self.voiding(body, content_type=content_type)
            return
        if body and not token:
            token = self.server.remember_redirect(body, self.headers.get("Content-Type", ""))
        code = query.get("code", ["302"])[0]
        params = {k: v[0] for k, v in query.items()}
        if token:
            params["t"] = token
        target = f"/fault/redirect/{steps - 1}" + (f"?{urlencode(params)}" if params else "")
        if query.get("abs", ["0"])[0] == "1":
            target = f"https://127.0.0.1:{self.server.server_address[1]}{target}"
        status = int(code) if code in ("301", "302", "303", "307", "308") else 302
        self.send(status, f'<html><body><a href="{escape(target)}">moved</a></body></html>',
                  "text/html; charset=utf-8", headers=[("Location", target)])


class SimServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, tls_context, authority, options):
        self.tls_context = tls_context
        self.authority = authority
        self.options = options
        self.pending_redirects = {}
        self.redirect_lock = threading.Lock()
        super().__init__(("127.0.0.1", port), Handler)

    def remember_redirect(self, body, content_type):
        with self.redirect_lock:
            token = str(len(self.pending_redirects) + 1)
            self.pending_redirects[token] = (body, content_type)
        return token

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a client that stalls in it
        # does not hold up the others.
        request.settimeout(self.options.io_timeout)
        try:
            conn = self.tls_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            log(f"{client_address[0]}:{client_address[1]} TLS handshake failed: {e}")
            return
        try:
            self.RequestHandlerClass(conn, client_address, self)
        except (ssl.SSLError, OSError) as e:
            log(f"{client_address[0]}:{client_address[1]} connection ended: {e}")
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        log(f"{client_address[0]}:{client_address[1]} error: {sys.exc_info()[1]!r}")


def make_tls_context(options):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    if options.tls12_only:
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(options.cert, options.key)
    context.load_verify_locations(cafile=options.ca)
    context.verify_mode = ssl.CERT_REQUIRED
    context.set_alpn_protocols(["http/1.1"])

    def remember_sni(sock, name, _context):
        sock.sim_sni = name

    context.sni_callback = remember_sni
    return context


def parse_answer(text):
    match = re.fullmatch(r"(\d{3}):(.+)", text, re.S)
    if not match:
        raise argparse.ArgumentTypeError("use CSTAT:TEXTO, por exemplo 241:Rejeição: ...")
    return int(match.group(1)), match.group(2)


def parse_numbers(text):
    try:
        return [int(n) for n in text.split(",") if n.strip()]
    except ValueError:
        raise argparse.ArgumentTypeError("use números separados por vírgula, por exemplo 13,14")


def parse_args(argv):
    default_schemas = os.path.normpath(
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "Schemas"))
    p = argparse.ArgumentParser(description="Local simulator of the NFeInutilizacao4 service.")
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0 = any free port)")
    p.add_argument("--port-file", help="also write the port number to this file once listening")
    p.add_argument("--cert", required=True, help="server certificate (PEM)")
    p.add_argument("--key", required=True, help="server private key (PEM)")
    p.add_argument("--ca", required=True, help="CA bundle that client certificates must chain to")
    p.add_argument("--state", help="JSON file keeping the voided ranges between runs")
    p.add_argument("--save-dir", help="folder receiving every request (NNNN-soap.xml, NNNN-inutNFe.xml)")
    p.add_argument("--used", type=parse_numbers, default=[],
                   help="invoice numbers already used (voiding them gives 241)")
    p.add_argument("--verify-signature", action="store_true",
                   help="verify the request's signature with xmlsec1 (297 when it fails)")
    p.add_argument("--schemas", default=default_schemas if os.path.isdir(default_schemas) else None,
                   help="folder of the authority's schemas for xmllint (default: the project's)")
    p.add_argument("--no-schema", action="store_true", help="skip the xmllint schema check")
    p.add_argument("--ambiente", choices=["1", "2"], help="environment served (252 for the other)")
    p.add_argument("--uf", help="IBGE code of the state served (226 for others)")
    p.add_argument("--check-cnpj-cert", action="store_true",
                   help="CNPJ base must match the client certificate's (213)")
    p.add_argument("--answer", type=parse_answer,
                   help="CSTAT:TEXTO given to every valid request instead of the rules")
    p.add_argument("--ascii", action="store_true", help="answer texts without accents")
    p.add_argument("--tls12-only", action="store_true", help="offer TLS 1.2 only")
    p.add_argument("--hang-cap", type=float, default=60.0,
                   help="longest time a fault route keeps a connection waiting (seconds)")
    p.add_argument("--io-timeout", type=float, default=30.0, help="socket time-out (seconds)")
    options = p.parse_args(argv)
    if options.no_schema:
        options.schemas = None
    if options.uf and options.uf not in UF_CODES:
        p.error(f"--uf {options.uf}: código IBGE de UF desconhecido")
    if options.schemas and not shutil.which("xmllint"):
        log("xmllint not found: schema check off")
        options.schemas = None
    if options.verify_signature and not shutil.which("xmlsec1"):
        p.error("--verify-signature needs xmlsec1 on PATH")
    return options


def main(argv):
    options = parse_args(argv)
    work_dir = tempfile.mkdtemp(prefix="sefaz-sim-")
    try:
        try:
            authority = Authority(options, work_dir)
            server = SimServer(options.port, make_tls_context(options), authority, options)
        except (OSError, ssl.SSLError, ValueError) as e:
            print(f"sefaz_sim: {e}", file=sys.stderr)
            return 2

        def stop(_signum, _frame):
            threading.Thread(target=server.shutdown, daemon=True).start()

        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)
        port = server.server_address[1]
        if options.port_file:
            with open(options.port_file + ".tmp", "w", encoding="ascii") as f:
                f.write(f"{port}\n")
            os.replace(options.port_file + ".tmp", options.port_file)
        print(f"PORT {port}", flush=True)
        log(f"listening on https://127.0.0.1:{server.server_address[1]}")
        server.serve_forever(poll_interval=0.2)
        server.server_close()
        log("stopped")
        return 0
    finally:
        shutil.rmtree(work_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
