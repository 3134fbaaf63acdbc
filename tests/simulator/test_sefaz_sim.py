"""Tests of the local authority simulator (tools/sefaz-sim/sefaz_sim.py) through real TLS.

Needs INUT_TEST_PKI_DIR (the test PKI made at build time), xmlsec1 and xmllint. Requests are
signed by xmlsec1 with the test client key, independently of the project's own signer.
"""

import http.client
import os
import re
import select
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
from datetime import datetime, timedelta, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SIMULATOR = os.path.join(ROOT, "tools", "sefaz-sim", "sefaz_sim.py")
SCHEMAS = os.path.join(ROOT, "data", "Schemas")
PKI = os.environ.get("INUT_TEST_PKI_DIR", "")

NS_NFE = "http://www.portalfiscal.inf.br/nfe"
SOAP_TYPE = "application/soap+xml; charset=utf-8"
CNPJ = "11222333000181"
YEAR = datetime.now(timezone(timedelta(hours=-3))).year % 100


def pki(name):
    path = os.path.join(PKI, name)
    if not os.path.exists(path):
        raise AssertionError(f"test PKI file missing: {path} (set INUT_TEST_PKI_DIR)")
    return path


class Simulator:
    """The simulator as a child process; stop() asserts that it ends cleanly on SIGTERM."""

    def __init__(self, *args, cert="server"):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", SIMULATOR, "--cert", pki(cert + ".pem"),
             "--key", pki(cert + ".key"), "--ca", pki("ca.pem"), *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("PORT "):
            self.process.kill()
            raise AssertionError("simulator did not start: " + self.process.communicate(timeout=10)[1])
        self.port = int(line.split()[1])

    def stop(self):
        self.process.terminate()
        try:
            code = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
            raise AssertionError("simulator ignored SIGTERM")
        self.process.stdout.close()
        self.log = self.process.stderr.read()
        self.process.stderr.close()
        return code


def client_context(cert="client"):
    context = ssl.create_default_context(cafile=pki("ca.pem"))
    if cert:
        context.load_cert_chain(pki(cert + ".pem"), pki(cert + ".key"))
    return context


def request(port, path, body=b"", method="POST", headers=None, context=None, timeout=30):
    """One exchange on a fresh connection: (status, headers, body bytes)."""
    conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=timeout,
                                       context=context or client_context())
    try:
        all_headers = {"Content-Type": SOAP_TYPE}
        all_headers.update(headers or {})
        conn.request(method, path, body=body or None, headers=all_headers)
        response = conn.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        conn.close()


def inut_template(nini=13, nfin=None, cuf="35", ano=YEAR, cnpj=CNPJ, serie=1, versao="4.00"):
    nfin = nini if nfin is None else nfin
    ident = f"ID{cuf}{ano:02d}{cnpj}65{serie:03d}{nini:09d}{nfin:09d}"
    return (f'<inutNFe xmlns="{NS_NFE}" versao="{versao}"><infInut Id="{ident}"><tpAmb>2</tpAmb>'
            f"<xServ>INUTILIZAR</xServ><cUF>{cuf}</cUF><ano>{ano:02d}</ano><CNPJ>{cnpj}</CNPJ>"
            f"<mod>65</mod><serie>{serie}</serie><nNFIni>{nini}</nNFIni><nNFFin>{nfin}</nNFFin>"
            "<xJust>Rejeitada pelo Fisco - SEFAZ</xJust></infInut>"
            '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>'
            '<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>'
            '<SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/>'
            f'<Reference URI="#{ident}"><Transforms>'
            '<Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
            '<Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms>'
            '<DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/><DigestValue/>'
            "</Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/>"
            "</X509Data></KeyInfo></Signature></inutNFe>")


def sign(document, signer="client"):
    """The document signed by xmlsec1 with a test PKI key, without XML declaration."""
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "in.xml")
        with open(source, "w", encoding="utf-8") as f:
            f.write(document)
        done = subprocess.run(
            ["xmlsec1", "--sign", "--privkey-pem", f"{pki(signer + '.key')},{pki(signer + '.pem')}",
             "--id-attr:Id", NS_NFE + ":infInut", source],
            capture_output=True, check=True, timeout=30)
    return re.sub(rb"^<\?xml[^>]*\?>\s*", b"", done.stdout).strip().decode("utf-8")


def envelope(inner):
    return ('<soap12:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            'xmlns:soap12="http://www.w3.org/2003/05/soap-envelope"><soap12:Body>'
            '<nfeDadosMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/NFeInutilizacao4">'
            f"{inner}</nfeDadosMsg></soap12:Body></soap12:Envelope>").encode("utf-8")


def field(body, tag):
    match = re.search(rb"<(?:\w+:)?" + tag.encode() + rb">(.*?)</", body, re.S)
    return match.group(1).decode("utf-8") if match else None


def xmllint_schema(path, schema):
    return subprocess.run(["xmllint", "--noout", "--nonet", "--schema",
                           os.path.join(SCHEMAS, schema), path], capture_output=True, timeout=30)


class VoidingRules(unittest.TestCase):
    """The voiding service: answers built from the request, the rules and what it records."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="sim-test-")
        cls.state = os.path.join(cls.work, "state.json")
        cls.saved = os.path.join(cls.work, "saved")
        cls.sim = Simulator("--verify-signature", "--used", "41,42", "--state", cls.state,
                            "--save-dir", cls.saved)

    @classmethod
    def tearDownClass(cls):
        code = cls.sim.stop()
        shutil.rmtree(cls.work, ignore_errors=True)
        assert code == 0, f"simulator exit code {code}"

    def void(self, **fields):
        return request(self.sim.port, "/ws/NFeInutilizacao4", envelope(sign(inut_template(**fields))))

    def test_first_voiding_is_homologated_and_the_same_range_again_is_563(self):
        status, headers, body = self.void(nini=13)
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("application/soap+xml"))
        self.assertEqual(field(body, "cStat"), "102")
        self.assertEqual(field(body, "xMotivo"), "Inutilização de número homologado")
        nprot = field(body, "nProt")
        self.assertRegex(nprot, r"^135\d{12}$")
        self.assertIn(f'<infInut Id="ID{nprot}">'.encode(), body)
        self.assertRegex(field(body, "dhRecbto"), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d-03:00$")
        for tag, value in [("tpAmb", "2"), ("cUF", "35"), ("ano", f"{YEAR:02d}"), ("CNPJ", CNPJ),
                           ("mod", "65"), ("serie", "1"), ("nNFIni", "13"), ("nNFFin", "13")]:
            self.assertEqual(field(body, tag), value, tag)
        self.assertRegex(body, rb"^<\?xml[^>]*\?><soap:Envelope [^>]*><soap:Body>"
                               rb'<nfeResultMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/'
                               rb'NFeInutilizacao4"><retInutNFe versao="4.00" ')

        status, _, again = self.void(nini=13)
        self.assertEqual(status, 200)
        self.assertEqual(field(again, "cStat"), "563")
        self.assertEqual(field(again, "xMotivo"),
                         "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização")
        self.assertIsNone(field(again, "nProt"))

        _, _, overlap = self.void(nini=12, nfin=14)
        self.assertEqual(field(overlap, "cStat"), "256")

    def test_answers_validate_against_the_authority_schema(self):
        with tempfile.TemporaryDirectory() as work:
            for nini, expected in [(60, "102"), (41, "241")]:
                _, _, body = self.void(nini=nini)
                self.assertEqual(field(body, "cStat"), expected)
                ret = re.search(rb"<retInutNFe.*</retInutNFe>", body, re.S).group(0)
                path = os.path.join(work, f"ret-{nini}.xml")
                with open(path, "wb") as f:
                    f.write(ret)
                checked = xmllint_schema(path, "retInutNFe_v4.00.xsd")
                self.assertEqual(checked.returncode, 0, checked.stderr.decode())

    def test_used_number_anywhere_in_the_range_is_241(self):
        _, _, body = self.void(nini=40, nfin=41)
        self.assertEqual(field(body, "cStat"), "241")
        self.assertEqual(field(body, "xMotivo"), "Rejeição: Um número da faixa já foi utilizado")
        _, _, body = self.void(nini=43)
        self.assertEqual(field(body, "cStat"), "102")

    def test_rejections(self):
        signed = sign(inut_template(nini=70))
        cases = [
            ("not well-formed", b"<soap12:Envelope><oops>", "243", "Rejeição: XML Mal Formado"),
            ("DOCTYPE in the request", b'<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "x">]>'
             + envelope(signed), "243", "Rejeição: XML Mal Formado"),
            ("no inutNFe", envelope("<outro/>"), "215", "Rejeição: Falha no schema XML"),
            ("inutNFe without namespace", envelope(signed.replace(f' xmlns="{NS_NFE}"', "", 1)),
             "215", "Rejeição: Falha no schema XML"),
            ("unsigned", envelope(re.sub(r"<Signature .*</Signature>", "", signed, flags=re.S)), "215",
             "Rejeição: Falha no schema XML"),
            ("schema: xJust too short", envelope(signed.replace(
                "Rejeitada pelo Fisco - SEFAZ", "curta")), "215", "Rejeição: Falha no schema XML"),
            ("changed after signing", envelope(signed.replace("<nNFFin>70<", "<nNFFin>71<")),
             "297", "Rejeição: Assinatura difere do calculado"),
            ("signed by an untrusted key",
             envelope(sign(inut_template(nini=75), signer="server-untrusted")),
             "297", "Rejeição: Assinatura difere do calculado"),
            ("wrong CNPJ check digits", envelope(sign(inut_template(nini=71, cnpj="11222333000182"))),
             "207", "Rejeição: CNPJ do emitente inválido"),
            ("year after the current one", envelope(sign(inut_template(nini=72, ano=YEAR + 1))),
             "453", "Rejeição: Ano de inutilização não pode ser superior ao Ano atual"),
            ("year before 2006", envelope(sign(inut_template(nini=73, ano=5))),
             "454", "Rejeição: Ano de inutilização não pode ser inferior a 2006"),
            ("layout 3.10", envelope(sign(inut_template(nini=74, versao="3.10"))),
             "239", "Rejeição: Cabeçalho - Versão do arquivo XML não suportada"),
        ]
        for name, body, cstat, motivo in cases:
            with self.subTest(name):
                status, _, answer = request(self.sim.port, "/ws/NFeInutilizacao4", body)
                self.assertEqual(status, 200)
                self.assertEqual(field(answer, "cStat"), cstat)
                self.assertEqual(field(answer, "xMotivo"), motivo)
                self.assertIsNone(field(answer, "nProt"))
        # None of the rejected requests voided its range.
        _, _, body = self.void(nini=70)
        self.assertEqual(field(body, "cStat"), "102")

    def test_saved_requests_are_the_bytes_received_and_check_independently(self):
        body = envelope(sign(inut_template(nini=80)))
        request(self.sim.port, "/ws/NFeInutilizacao4", body)
        names = sorted(os.listdir(self.saved))
        last = names[-1].split("-")[0]
        with open(os.path.join(self.saved, f"{last}-soap.xml"), "rb") as f:
            self.assertEqual(f.read(), body)
        inut = os.path.join(self.saved, f"{last}-inutNFe.xml")
        with open(inut, "rb") as f:
            self.assertTrue(f.read().startswith(b'<inutNFe xmlns="'))
        checked = xmllint_schema(inut, "inutNFe_v4.00.xsd")
        self.assertEqual(checked.returncode, 0, checked.stderr.decode())
        verified = subprocess.run(["xmlsec1", "--verify", "--id-attr:Id", NS_NFE + ":infInut",
                                   "--trusted-pem", pki("ca.pem"), inut],
                                  capture_output=True, timeout=30)
        self.assertEqual(verified.returncode, 0, verified.stderr.decode())

    def test_voided_ranges_survive_a_restart_through_the_state_file(self):
        _, _, body = self.void(nini=90)
        self.assertEqual(field(body, "cStat"), "102")
        port_file = os.path.join(self.work, "port.txt")
        other = Simulator("--state", self.state, "--port-file", port_file)
        try:
            with open(port_file, encoding="ascii") as f:
                self.assertEqual(f.read(), f"{other.port}\n")
            _, _, body = request(other.port, "/ws/NFeInutilizacao4",
                                 envelope(sign(inut_template(nini=90))))
            self.assertEqual(field(body, "cStat"), "563")
            _, _, body = request(other.port, "/ws/NFeInutilizacao4",
                                 envelope(sign(inut_template(nini=91))))
            self.assertEqual(field(body, "cStat"), "102")
        finally:
            self.assertEqual(other.stop(), 0)

    def test_service_paths_and_protocol_faults(self):
        signed = envelope(sign(inut_template(nini=95)))
        for path in ["/ws/nfeinutilizacao4", "/NfeInutilizacao4.asmx/../NfeInutilizacao4"]:
            with self.subTest(path):
                status, _, body = request(self.sim.port, path, signed)
                self.assertEqual(status, 200)
                self.assertIsNotNone(field(body, "cStat"))
        status, _, _ = request(self.sim.port, "/ws/NFeStatusServico4", signed)
        self.assertEqual(status, 404)
        status, _, body = request(self.sim.port, "/ws/NFeInutilizacao4", signed,
                                  headers={"Content-Type": "text/xml; charset=utf-8"})
        self.assertEqual(status, 415)
        soap11 = signed.replace(b"http://www.w3.org/2003/05/soap-envelope",
                                b"http://schemas.xmlsoap.org/soap/envelope/")
        status, _, body = request(self.sim.port, "/ws/NFeInutilizacao4", soap11)
        self.assertEqual(status, 500)
        self.assertIn(b"VersionMismatch", body)
        status, _, body = request(self.sim.port, "/ws/NFeInutilizacao4",
                                  signed.replace(b"nfeDadosMsg", b"outroMsg"))
        self.assertEqual(status, 500)
        self.assertIn(b"<soap:Fault>", body)


class FaultRoutes(unittest.TestCase):
    """The routes that misbehave on purpose, for the transport tests."""

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--hang-cap", "5", "--no-schema")
        cls.body = envelope(inut_template(nini=5))

    @classmethod
    def tearDownClass(cls):
        code = cls.sim.stop()
        assert code == 0, f"simulator exit code {code}"

    def test_500_carries_a_soap_fault(self):
        status, headers, body = request(self.sim.port, "/fault/500", self.body)
        self.assertEqual(status, 500)
        self.assertIn(b"<soap:Fault>", body)
        self.assertIn(b"Server was unable to process request.", body)

    def test_close_ends_the_connection_without_status(self):
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            request(self.sim.port, "/fault/close", self.body)

    def test_timeout_never_answers_and_does_not_hold_up_other_clients(self):
        hung = {}

        def call():
            try:
                request(self.sim.port, "/fault/timeout", self.body, timeout=1.5)
            except Exception as e:  # noqa: BLE001 - the kind of failure is what is recorded
                hung["error"] = e

        caller = threading.Thread(target=call)
        caller.start()
        time.sleep(0.3)
        status, _, _ = request(self.sim.port, "/echo", b"x", timeout=5)
        self.assertEqual(status, 200)
        caller.join(timeout=20)
        self.assertFalse(caller.is_alive())
        self.assertIsInstance(hung.get("error"), (socket.timeout, TimeoutError))

    def test_redirect_chain_ends_at_the_voiding_answer(self):
        for code, method_kept in [("302", False), ("307", True)]:
            with self.subTest(code):
                path, method, body, hops = f"/fault/redirect/3?code={code}", "POST", self.body, 0
                while True:
                    status, headers, answer = request(self.sim.port, path, body, method=method)
                    if status not in (301, 302, 303, 307, 308):
                        break
                    self.assertEqual(status, int(code))
                    path = headers["Location"]
                    self.assertTrue(path.startswith("/fault/redirect/"))
                    if not method_kept:
                        method, body = "GET", b""
                    hops += 1
                    self.assertLess(hops, 10)
                self.assertEqual(hops, 3)
                self.assertEqual(status, 200)
                self.assertEqual(field(answer, "nNFIni"), "5")
                self.assertIsNotNone(field(answer, "cStat"))

    def test_absolute_redirect_location(self):
        status, headers, _ = request(self.sim.port, "/fault/redirect/1?abs=1", self.body)
        self.assertEqual(status, 302)
        self.assertEqual(headers["Location"].split("?")[0],
                         f"https://127.0.0.1:{self.sim.port}/fault/redirect/0")

    def test_answer_shapes(self):
        cases = [
            ("/fault/noresult", [b"<soap:Body/>"], [b"nfeResultMsg", b"retInutNFe"]),
            ("/fault/prefixed", [b"<ns2:nfeResultMsg ", b"<env:Envelope ", b"<retInutNFe "],
             [b"<nfeResultMsg", b"<soap:"]),
            ("/fault/prefixed-all", [b"<ns2:nfeResultMsg ", b"<ns3:retInutNFe ", b"<ns3:cStat>"],
             [b"<retInutNFe", b"<cStat>"]),
            ("/fault/doctype", [b"<!DOCTYPE ", b'<!ENTITY xxe SYSTEM "file:///etc/passwd">',
                                b"&int;&xxe;</xMotivo>"], [b"root:"]),
        ]
        for path, present, absent in cases:
            with self.subTest(path):
                status, _, body = request(self.sim.port, path, self.body)
                self.assertEqual(status, 200)
                for text in present:
                    self.assertIn(text, body)
                for text in absent:
                    self.assertNotIn(text, body)

    def test_status_and_delay_routes_answer_the_voiding(self):
        for path, expected in [("/fault/status/202", 202), ("/fault/status/503", 503),
                               ("/fault/delay/0.2", 200)]:
            with self.subTest(path):
                status, _, body = request(self.sim.port, path, self.body)
                self.assertEqual(status, expected)
                self.assertIsNotNone(field(body, "cStat"))

    def test_echo_returns_request_line_headers_in_order_and_body(self):
        conn = http.client.HTTPSConnection("127.0.0.1", self.sim.port, timeout=10,
                                           context=client_context())
        try:
            conn.putrequest("POST", "/echo", skip_host=True, skip_accept_encoding=True)
            for name, value in [("Host", f"127.0.0.1:{self.sim.port}"), ("User-Agent", "Teste/1.0"),
                                ("Content-Type", SOAP_TYPE + "; charset=utf-8"),
                                ("SOAPAction", '"urn:acao"'), ("Content-Length", "6")]:
                conn.putheader(name, value)
            conn.endheaders(b"corpo\xc3")
            text = conn.getresponse().read()
        finally:
            conn.close()
        self.assertEqual(text, (f"POST /echo HTTP/1.1\r\nHost: 127.0.0.1:{self.sim.port}\r\n"
                                "User-Agent: Teste/1.0\r\nContent-Type: application/soap+xml; "
                                "charset=utf-8; charset=utf-8\r\nSOAPAction: \"urn:acao\"\r\n"
                                "Content-Length: 6\r\n\r\n").encode() + b"corpo\xc3")

    def test_tls_info_names_the_client_certificate(self):
        _, _, body = request(self.sim.port, "/tls-info", method="GET")
        self.assertIn(b"client-subject: ", body)
        self.assertIn(f"EMPRESA DEMONSTRACAO LTDA:{CNPJ}".encode(), body)
        self.assertRegex(body, rb"protocol: TLSv1\.[23]")


class TransportSecurity(unittest.TestCase):
    """The server demands a client certificate that chains to the test CA."""

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--tls12-only")

    @classmethod
    def tearDownClass(cls):
        code = cls.sim.stop()
        assert code == 0, f"simulator exit code {code}"

    def test_refused_clients(self):
        for name, cert in [("no client certificate", None),
                           ("certificate of another CA", "server-untrusted"),
                           ("expired certificate", "client-expired")]:
            with self.subTest(name):
                with self.assertRaises((ssl.SSLError, ConnectionError, http.client.HTTPException)):
                    request(self.sim.port, "/echo", b"x", context=client_context(cert))

    def test_accepted_client_speaks_tls12_http11(self):
        _, _, body = request(self.sim.port, "/tls-info", method="GET")
        self.assertIn(b"protocol: TLSv1.2", body)
        self.assertIn(b"alpn: ", body)

    def test_untrusted_server_certificate_is_what_a_client_sees(self):
        other = Simulator(cert="server-untrusted")
        try:
            with self.assertRaises(ssl.SSLCertVerificationError):
                request(other.port, "/echo", b"x")
        finally:
            self.assertEqual(other.stop(), 0)


if __name__ == "__main__":
    unittest.main()
