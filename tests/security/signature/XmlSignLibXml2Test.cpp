// The libxml2 signer through the facade, with the test PKI's ICP-Brasil-like certificate. Every
// signed request is checked by xmlsec1 (signature) and xmllint (the authority's schema); the
// signer's own verification is checked against the same texts.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "messages/Exceptions.h"
#include "messages/InutNFe.h"
#include "security/DFeSSL.h"
#include "security/SignatureTemplate.h"
#include "tests/security/signature/Checkers.h"
#include "tests/security/signature/SigningFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

namespace fiscal {
namespace {

using signaturecheck::XmllintSchema;
using signaturecheck::XmlSecVerify;
using signingfixtures::ErrorOf;
using signingfixtures::VoidingRequest;
using testsupport::ReadFileBytes;
using testsupport::TestPkiFile;

// The default namespace that the generated voiding request carries on its document element.
const std::string kNfeNs = "http://www.portalfiscal.inf.br/nfe";
// Trailing slash so file names can be appended directly.
const std::string kDataDir = std::string(INUT_TEST_DATA_DIR) + "/signature/";

// Value of the first Id="..." in the text; the callers pass only requests that contain one.
std::string IdOf(const std::string& xml) {
  const auto start = xml.find("Id=\"") + 4;
  return xml.substr(start, xml.find('"', start) - start);
}

// The search resumes at at + 1, so overlapping occurrences are counted too.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets a fresh TDFeSSL set to OpenSSL crypto and the libxml2 signer, loaded with
// client.pfx and the password read from pfx-password.txt.
class LibXml2Signer : public ::testing::Test {
 protected:
  void SetUp() override {
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLXmlSignLib(xsLibXml2);
    ssl.SetArquivoPFX(TestPkiFile("client.pfx").string());
    ssl.SetSenha(ReadFileBytes(TestPkiFile("pfx-password.txt")));
  }

  // Default names match the voiding request: inutNFe is the document element, infInut the signed
  // element.
  std::string Sign(const std::string& xml, const std::string& doc = "inutNFe",
                   const std::string& inf = "infInut") {
    return ssl.Assinar(xml, doc, inf);
  }

  // xmlsec1 and the signer's own verification agree that the signature holds.
  void ExpectVerifies(const std::string& signedXml, const std::string& idElement = "infInut") {
    const auto xmlsec = XmlSecVerify(signedXml, idElement);
    EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.out << xmlsec.err << "\n" << signedXml;
    std::string msg;
    // An empty element name is passed on as "", matching the URI="" case that signs the whole
    // document.
    EXPECT_TRUE(ssl.VerificarAssinatura(signedXml, msg, idElement.empty() ? "" : idElement)) << msg;
  }

  // Checks against the voiding-request schema named by kInutNFeSchema in Checkers.h.
  void ExpectSchemaValid(const std::string& signedXml) {
    const auto lint = XmllintSchema(signedXml);
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
  }

  // Shared by Sign and the verifiers, so a digest or password set in a test applies to both.
  TDFeSSL ssl;
};

// The Id length is asserted before signing. The signed text must hold one Signature, right after
// </infInut> and as the last child, reference #id, gain no declaration, have no CR or LF, and
// embed the loaded certificate's DER Base64; then xmlsec1, the signer's own check, xmllint and
// Validar must all accept it.
TEST_F(LibXml2Signer, VoidingRequestIsSignedVerifiedAndSchemaValid) {
  const std::string request = VoidingRequest();
  const std::string id = IdOf(request);
  ASSERT_EQ(id.size(), 43u);

  const std::string signedXml = Sign(request);

  EXPECT_EQ(Count(signedXml, "</Signature>"), 1u);
  EXPECT_NE(signedXml.find("</infInut><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"),
            std::string::npos)
      << signedXml;
  EXPECT_TRUE(signedXml.ends_with("</Signature></inutNFe>"));
  EXPECT_NE(signedXml.find("<Reference URI=\"#" + id + "\">"), std::string::npos);
  EXPECT_TRUE(signedXml.starts_with("<inutNFe xmlns=\"" + kNfeNs + "\" versao=\"4.00\">"))
      << "no declaration is added to a request that had none";
  EXPECT_EQ(signedXml.find_first_of("\r\n"), std::string::npos);
  EXPECT_NE(signedXml.find("<X509Certificate>" + ssl.DadosCertificado().DERBase64() +
                           "</X509Certificate>"),
            std::string::npos);

  ExpectVerifies(signedXml);
  ExpectSchemaValid(signedXml);
  std::string msg;
  EXPECT_TRUE(ssl.Validar(signedXml, signaturecheck::kInutNFeSchema, msg)) << msg;
}

struct DigestRow {
  const char* name;
  TSSLDgst dgst;
  const char* signatureMethod;
};
// Test names and failure messages show the row by its name.
void PrintTo(const DigestRow& row, std::ostream* os) { *os << row.name; }

// Combines the signer fixture with a DigestRow parameter, so SetUp still loads the PFX.
class LibXml2SignerDigest : public LibXml2Signer,
                            public ::testing::WithParamInterface<DigestRow> {};

// The schema fixes RSA-SHA1, so the other digests are checked by the verifiers only.
TEST_P(LibXml2SignerDigest, SignsWithTheChosenDigest) {
  // The digest must be set before Assinar, which reads it when building the template.
  ssl.SetSSLDgst(GetParam().dgst);
  const std::string signedXml = Sign(VoidingRequest());
  EXPECT_NE(signedXml.find(GetParam().signatureMethod), std::string::npos);
  ExpectVerifies(signedXml);
}

// MD5 is written as the rsa-sha1 method, so xmlsec1 still verifies that row.
INSTANTIATE_TEST_SUITE_P(
    Digests, LibXml2SignerDigest,
    ::testing::Values(
        DigestRow{"sha1", dgstSHA1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
        DigestRow{"sha256", dgstSHA256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
        DigestRow{"sha512", dgstSHA512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"},
        DigestRow{"md5_is_written_as_sha1", dgstMD5, "http://www.w3.org/2000/09/xmldsig#rsa-sha1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text of the first <name> element with spaces, CR and LF stripped, so xmlsec's wrapped Base64
// compares equal to the unwrapped one; a missing element yields a "(missing ...)" marker.
std::string ElementText(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const auto start = xml.find(open);
  if (start == std::string::npos) return "(missing " + name + ")";
  std::string text =
      xml.substr(start + open.size(), xml.find("</" + name + ">", start) - start - open.size());
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == ' '; });
  return text;
}

// RSA PKCS#1 v1.5 is deterministic: the xmlsec library, given the same template and key, must
// compute the very same digest and signature value.
TEST_P(LibXml2SignerDigest, XmlSecSigningTheSameTemplateGivesTheSameValues) {
  ssl.SetSSLDgst(GetParam().dgst);
  const std::string request = VoidingRequest();
  const std::string ours = Sign(request);

  std::string withTemplate = request;
  // Same template as the signer builds (certificate placeholder on), inserted before the last
  // </inutNFe>, so xmlsec1 signs identical input.
  withTemplate.insert(withTemplate.rfind("</inutNFe>"),
                      BuildSignatureTemplate(IdOf(request), true, "", GetParam().dgst));
  // XmlSecSign prints the signed message on standard output, read here as theirs.out.
  const auto theirs = signaturecheck::XmlSecSign(withTemplate, "client.pfx",
                                                 ReadFileBytes(TestPkiFile("pfx-password.txt")));
  ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
  EXPECT_EQ(ElementText(ours, "DigestValue"), ElementText(theirs.out, "DigestValue"));
  // xmlsec wraps Base64 at 64 characters: its 88-character SHA-512 DigestValue carries a line
  // break, so its SignedInfo, and with it the signature value, differs (both verify).
  if (GetParam().dgst != dgstSHA512) {
    EXPECT_EQ(ElementText(ours, "SignatureValue"), ElementText(theirs.out, "SignatureValue"));
  }
}

// Changing nNFFin from 123 to 124 breaks the digest; the signer's own check must name the
// DigestValue mismatch and the element infInut.
TEST_F(LibXml2Signer, TamperedRequestFailsBothVerifiers) {
  const std::string signedXml = Sign(VoidingRequest());
  std::string tampered = signedXml;
  const std::string number = "<nNFFin>123</nNFFin>";
  ASSERT_NE(tampered.find(number), std::string::npos);
  tampered.replace(tampered.find(number), number.size(), "<nNFFin>124</nNFFin>");

  EXPECT_NE(XmlSecVerify(tampered).exitCode, 0);
  std::string msg;
  EXPECT_FALSE(ssl.VerificarAssinatura(tampered, msg, "infInut"));
  EXPECT_EQ(msg, "DigestValue não confere. Conteúdo de \"infInut\" foi alterado");
}

TEST_F(LibXml2Signer, ForgedSignatureValueFailsBothVerifiers) {
  std::string forged = Sign(VoidingRequest());
  const auto value = forged.find("<SignatureValue>") + std::string("<SignatureValue>").size();
  // Flips the eleventh Base64 character of the value (A to B, anything else to A), so the digest
  // still matches and only the signature check fails.
  forged[value + 10] = forged[value + 10] == 'A' ? 'B' : 'A';

  EXPECT_NE(XmlSecVerify(forged).exitCode, 0);
  std::string msg;
  EXPECT_FALSE(ssl.VerificarAssinatura(forged, msg, "infInut"));
  EXPECT_EQ(msg, "SignatureValue não confere. Assinatura inválida");
}

// Signing an already signed message must leave exactly one Signature block that still verifies and
// stays schema-valid.
TEST_F(LibXml2Signer, SigningAgainReplacesTheOldSignature) {
  const std::string once = Sign(VoidingRequest());
  const std::string twice = Sign(once);
  EXPECT_EQ(Count(twice, "</Signature>"), 1u);
  ExpectVerifies(twice);
  ExpectSchemaValid(twice);
}

// Line breaks of an indented message are removed before the digest is taken, so the text that
// leaves without line breaks is the text that was signed.
TEST_F(LibXml2Signer, IndentedRequestComesBackOnOneLineAndStillVerifies) {
  std::string indented = VoidingRequest();
  for (const std::string tag : {"<infInut", "<tpAmb>", "<xJust>", "</infInut>"}) {
    // CRLF plus indentation is inserted before each of the four tags.
    indented.insert(indented.find(tag), "\r\n   ");
  }
  const std::string signedXml = Sign(indented);
  EXPECT_EQ(signedXml.find_first_of("\r\n"), std::string::npos);
  ExpectVerifies(signedXml);
}

TEST_F(LibXml2Signer, LineBreakCharacterReferenceInContentIsSignedAsSent) {
  std::string request = VoidingRequest();
  // The 14 characters "Rejeitada pelo" become a character reference; the output still has no raw
  // CR or LF and verifies.
  request.replace(request.find("Rejeitada pelo"), 14, "Rejeitada&#10;pelo");
  const std::string signedXml = Sign(request);
  EXPECT_EQ(signedXml.find_first_of("\r\n"), std::string::npos);
  ExpectVerifies(signedXml);
}

// A UTF-8 declaration stays in front of <inutNFe; an ISO-8859-1 one is dropped; both results
// verify.
TEST_F(LibXml2Signer, Utf8DeclarationIsKeptOtherDeclarationsAreDropped) {
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::string signedUtf8 = Sign(utf8 + VoidingRequest());
  EXPECT_TRUE(signedUtf8.starts_with(utf8 + "<inutNFe")) << signedUtf8.substr(0, 80);
  ExpectVerifies(signedUtf8);

  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  const std::string signedLatin = Sign(latin + VoidingRequest());
  EXPECT_TRUE(signedLatin.starts_with("<inutNFe")) << signedLatin.substr(0, 80);
  ExpectVerifies(signedLatin);
}

TEST_F(LibXml2Signer, ByteOrderMarkBeforeTheDeclarationIsDropped) {
  const std::string bom = "\xEF\xBB\xBF";
  // Covers a byte order mark with no declaration and one followed by an ISO-8859-1 declaration;
  // both times the output starts at <inutNFe.
  for (const std::string declaration : {"", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"}) {
    const std::string signedXml = Sign(bom + declaration + VoidingRequest());
    EXPECT_TRUE(signedXml.starts_with("<inutNFe")) << signedXml.substr(0, 60);
    ExpectVerifies(signedXml);
  }
}

TEST_F(LibXml2Signer, AccentedJustificationIsSignedAsUtf8) {
  std::string request = VoidingRequest();
  // Replaces the 20 characters "Rejeitada pelo Fisco"; the source literal is UTF-8, and that text
  // must come back verbatim and pass the schema.
  request.replace(request.find("Rejeitada pelo Fisco"), 20, "Numeração não utilizada");
  const std::string signedXml = Sign(request);
  EXPECT_NE(signedXml.find("Numeração não utilizada"), std::string::npos);
  ExpectVerifies(signedXml);
  ExpectSchemaValid(signedXml);
}

TEST_F(LibXml2Signer, PrefixedDocumentElementIsFoundByLocalName) {
  // Written by hand because the request generator writes no prefixes; every element carries the
  // nfe prefix.
  const std::string request =
      "<nfe:inutNFe xmlns:nfe=\"" + kNfeNs +
      "\" versao=\"4.00\"><nfe:infInut Id=\"ID35261122233300018165001000000123000000123\">"
      "<nfe:tpAmb>2</nfe:tpAmb><nfe:xServ>INUTILIZAR</nfe:xServ><nfe:cUF>35</nfe:cUF>"
      "<nfe:ano>26</nfe:ano><nfe:CNPJ>11222333000181</nfe:CNPJ><nfe:mod>65</nfe:mod>"
      "<nfe:serie>1</nfe:serie><nfe:nNFIni>123</nfe:nNFIni><nfe:nNFFin>123</nfe:nNFFin>"
      "<nfe:xJust>Rejeitada pelo Fisco - SEFAZ</nfe:xJust></nfe:infInut></nfe:inutNFe>";
  // Both the document element and the signed element are passed with their prefixes.
  const std::string signedXml = Sign(request, "nfe:inutNFe", "nfe:infInut");
  EXPECT_TRUE(signedXml.ends_with("</Signature></nfe:inutNFe>")) << signedXml;
  ExpectVerifies(signedXml);
  ExpectSchemaValid(signedXml);
}

// Without an identifying attribute the reference is URI="" and the whole document is signed.
TEST_F(LibXml2Signer, MessageWithoutIdSignsTheWholeDocument) {
  // No element carries an Id, so nothing gives a reference identifier.
  const std::string message = "<lote xmlns=\"urn:teste\"><item>1</item><item>2</item></lote>";
  const std::string signedXml = Sign(message, "lote", "item");
  EXPECT_NE(signedXml.find("<Reference URI=\"\">"), std::string::npos);
  // An empty idElement makes xmlsec1 run without --id-attr.
  ExpectVerifies(signedXml, "");
}

// A message signed here and read back by the request class re-writes an identical signature
// block: the carried signature still verifies.
TEST_F(LibXml2Signer, SignatureCarriedByTheRequestClassStillVerifies) {
  const std::string signedXml = Sign(VoidingRequest());
  TinutNFe read;
  // Reading back must fill the signature, including a non-empty URI, for the copy below to carry
  // it.
  ASSERT_TRUE(read.LerXMLFromString(signedXml));
  ASSERT_FALSE(read.signature().URI.empty());

  TinutNFe again;
  again.tpAmb = read.tpAmb;
  again.cUF = read.cUF;
  again.ano = read.ano;
  again.CNPJ = read.CNPJ;
  again.modelo = read.modelo;
  again.serie = read.serie;
  again.nNFIni = read.nNFIni;
  again.nNFFin = read.nNFFin;
  again.xJust = read.xJust;
  // Versao is set, not copied from the read object.
  again.Versao = "4.00";
  // The signature read back is copied; GerarXML then writes it again next to the copied fields.
  again.signature().Assign(read.signature());
  again.GerarXML();
  const std::string rewritten = again.Gerador().ArquivoFormatoXML();
  EXPECT_EQ(XmlSecVerify(rewritten).exitCode, 0) << rewritten;
  ExpectSchemaValid(rewritten);
}

struct BadInputRow {
  const char* name;
  std::string xml;
  std::string docElement;
  std::string text;
};
void PrintTo(const BadInputRow& row, std::ostream* os) { *os << row.name; }

class LibXml2SignerBadInput : public LibXml2Signer,
                              public ::testing::WithParamInterface<BadInputRow> {};

// Sign uses the default signed element, infInut, for every row.
TEST_P(LibXml2SignerBadInput, EndsInTheSystemsText) {
  const BadInputRow& row = GetParam();
  EXPECT_EQ(ErrorOf([&] { Sign(row.xml, row.docElement); }), row.text);
}

// Malformed and empty texts both fail in xmlParseDoc; a missing infInut fails on the signature
// node; bad quotes give the same texts as ExtractSignatureUri; a missing document element gives
// "Nenhum elemento encontrado".
INSTANTIATE_TEST_SUITE_P(
    Cases, LibXml2SignerBadInput,
    ::testing::Values(
        BadInputRow{"malformed_xml", "<inutNFe><infInut Id=\"ID1\"><tpAmb>2</infInut></inutNFe>",
                    "inutNFe", "Erro: Falha ao interpretar o XML \"xmlParseDoc\""},
        BadInputRow{"empty_text", "", "inutNFe",
                    "Erro: Falha ao interpretar o XML \"xmlParseDoc\""},
        BadInputRow{"without_the_signed_element",
                    "<inutNFe xmlns=\"" + kNfeNs + "\"><outro Id=\"ID1\"/></inutNFe>", "inutNFe",
                    "Erro: Falha ao localizar o nó de Assinatura"},
        BadInputRow{"id_without_quotes", "<inutNFe><infInut Id=ID1><a/></infInut></inutNFe>",
                    "inutNFe", "Não encontrei inicio do URI: aspas inicial"},
        BadInputRow{"id_without_closing_quote",
                    "<inutNFe><infInut Id=\"ID1><a/></infInut></inutNFe>", "inutNFe",
                    "Não encontrei inicio do URI: aspas final"},
        BadInputRow{"without_the_document_element", "<outro><infInut Id=\"ID1\"/></outro>",
                    "inutNFe", "Nenhum elemento encontrado"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message is fixed text and must not echo the wrong password.
TEST_F(LibXml2Signer, WrongPasswordIsReportedWithoutThePassword) {
  ssl.SetSenha("senha-errada-123");
  const std::string error = ErrorOf([&] { Sign(VoidingRequest()); });
  EXPECT_EQ(error, "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada");
  EXPECT_EQ(error.find("senha-errada-123"), std::string::npos);
}

TEST_F(LibXml2Signer, PrivateKeyAndPasswordNeverReachTheSignedText) {
  const std::string signedXml = Sign(VoidingRequest());
  EXPECT_EQ(signedXml.find(ReadFileBytes(TestPkiFile("pfx-password.txt"))), std::string::npos);
  const std::string keyPem = ReadFileBytes(TestPkiFile("client.key"));
  // Five lines after the BEGIN line are searched for as substrings; the key file must have at
  // least that many lines.
  std::size_t lineStart = keyPem.find('\n') + 1;  // past the BEGIN line
  for (int line = 0; line < 5; ++line) {
    const std::size_t lineEnd = keyPem.find('\n', lineStart);
    const std::string keyLine = keyPem.substr(lineStart, lineEnd - lineStart);
    EXPECT_EQ(signedXml.find(keyLine), std::string::npos) << "key material in the signed text";
    lineStart = lineEnd + 1;
  }
}

// A message naming an external entity is refused rather than signed with outside content (or
// with the entity silently left out); internal entities still expand.
TEST_F(LibXml2Signer, ExternalEntityIsRefusedInternalEntityExpands) {
  testsupport::TempDir dir("entity");
  // A local file whose contents must never reach a signed text.
  const auto secret = dir.Write("segredo.txt", "CONTEUDO-DO-ARQUIVO-LOCAL");
  const std::string request = VoidingRequest();
  const std::string justification = "Rejeitada pelo Fisco - SEFAZ";
  const auto at = request.find(justification);
  ASSERT_NE(at, std::string::npos);
  const std::string internal = "<!DOCTYPE inutNFe [<!ENTITY j \"Rejeitada pelo Fisco\">]>";
  const std::string external =
      "<!DOCTYPE inutNFe [<!ENTITY j SYSTEM \"" + secret.string() + "\">]>";
  std::string withEntity = request;
  // The justification becomes a reference to entity j followed by " - SEFAZ".
  withEntity.replace(at, justification.size(), "&j; - SEFAZ");

  // The internal entity expands to the original justification, and the result verifies with
  // xmlsec1.
  const std::string signedXml = Sign(internal + withEntity);
  EXPECT_NE(signedXml.find("<xJust>Rejeitada pelo Fisco - SEFAZ</xJust>"), std::string::npos);
  EXPECT_EQ(XmlSecVerify(signedXml).exitCode, 0);

  std::string refusedOutput;
  // Sign throws before its result is assigned, so refusedOutput stays empty; Validar refuses the
  // same text.
  EXPECT_EQ(ErrorOf([&] { refusedOutput = Sign(external + withEntity); }),
            "Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
  EXPECT_TRUE(refusedOutput.empty());
  std::string msg;
  EXPECT_FALSE(ssl.Validar(external + withEntity, signaturecheck::kInutNFeSchema, msg));
}

TEST_F(LibXml2Signer, SchemaValidationReportsTheSystemsTexts) {
  std::string msg;
  // An unsigned request fails the schema with a message that names Signature.
  EXPECT_FALSE(ssl.Validar(VoidingRequest(), signaturecheck::kInutNFeSchema, msg))
      << "an unsigned request misses the mandatory Signature";
  EXPECT_NE(msg.find("Signature"), std::string::npos) << msg;

  // A truncated "<inutNFe>" fails parsing before any schema is applied.
  EXPECT_FALSE(ssl.Validar("<inutNFe>", signaturecheck::kInutNFeSchema, msg));
  EXPECT_EQ(msg, "Erro: Falha ao interpretar o XML \"xmlParseDoc\"");

  // A file that is not a valid schema gives a message starting with "Erro: Schema inválido".
  EXPECT_FALSE(ssl.Validar(Sign(VoidingRequest()), kDataDir + "schema-not-a-schema.xsd", msg));
  EXPECT_TRUE(msg.starts_with("Erro: Schema inválido")) << msg;
}

TEST_F(LibXml2Signer, VerificationOfAnUnsignedMessageNamesTheMissingSignature) {
  std::string msg;
  // Without a Signature element, the signer's own check fails with the node-not-found text, the
  // same one Sign gives when infInut is missing.
  EXPECT_FALSE(ssl.VerificarAssinatura(VoidingRequest(), msg, "infInut"));
  EXPECT_EQ(msg, "Erro: Falha ao localizar o nó de Assinatura");
}

}  // namespace
}  // namespace fiscal
