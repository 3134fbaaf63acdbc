// The facade's operations: signing with the declaration rule and the hook, schema-validation
// checks, hashes and HMAC, the CNPJ check against the certificate.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "messages/Exceptions.h"
#include "security/DFeSSL.h"
#include "tests/security/facade/FacadeTestSupport.h"
#include "tests/support/TempDir.h"

namespace fiscal {
namespace {

using securitytest::ErrorOf;
using securitytest::kPki;
using securitytest::Password;

namespace fs = std::filesystem;

// Each byte becomes two lowercase digits, high nibble first; for example, 0xAB gives "ab".
// Iterating as unsigned char keeps bytes of 0x80 and above from shifting as negative values.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// SetUp only configures the PFX and password; nothing is loaded yet, which
// FactsLoadOnDemandAndUnload relies on.
class OpenSSLFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetArquivoPFX((kPki / "client.pfx").string());
    ssl.SetSenha(Password());
  }
  TDFeSSL ssl;
};

// ---------------------------------------------------------------------------------------------
// Signing.

TEST(IsUtf8Declared, Cases) {
  const struct {
    const char* xml;
    bool utf8;
  } rows[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
      {"<?xml version='1.0' encoding='utf-8'?><a/>", true},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false},
      {"<?xml version=\"1.0\"?><a>utf-8 encoding</a>", false},  // utf-8 before "encoding"
      {"<a/>", false},
      {"", false},
      // Past the first 50 characters nothing counts.
      {"<?xml version=\"1.0\"                          encoding=\"UTF-8\"?><a/>", false},
  };
  // Streaming row.xml after the check names the failing row in the test output.
  for (const auto& row : rows) EXPECT_EQ(IsUtf8Declared(row.xml), row.utf8) << row.xml;
}

TEST(Assinar, HookThatChangesTheTextSignsInsteadOfTheBackend) {
  TDFeSSL ssl;  // base signer: would refuse
  std::vector<std::string> seen;
  // The hook gets the text by reference plus five of the signing arguments. Assigning to xml
  // replaces the result and skips the backend.
  ssl.SetAntesDeAssinar([&](std::string& xml, const std::string& doc, const std::string& inf,
                            const std::string& node, const std::string& ns,
                            const std::string& idSig) {
    seen = {xml, doc, inf, node, ns, idSig};
    xml = "<assinado/>";
  });
  EXPECT_EQ(ssl.Assinar("<a/>", "inutNFe", "infInut", "node", "ns", " Id=\"S\"", "Id"),
            "<assinado/>");
  // The seventh argument to Assinar, "Id", is not passed to the hook, so only six values are seen.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"<a/>", "inutNFe", "infInut", "node", "ns", " Id=\"S\""}));
}

TEST(Assinar, HookThatKeepsTheTextLetsTheBackendSign) {
  TDFeSSL ssl;
  bool called = false;
  ssl.SetAntesDeAssinar([&](std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&,
                            const std::string&) { called = true; });
  // The hook ran but left the text as it was, so the call still reaches the base backend, which
  // throws.
  EXPECT_EQ(ErrorOf([&] { ssl.Assinar("<a/>", "a", "b"); }),
            "TDFeSSLXmlSignClass.Assinar, não implementado");
  EXPECT_TRUE(called);
}

// An inutNFe document whose infInut element carries the Id that the signature points to.
const char* const kInut =
    "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
    "<infInut Id=\"ID35261122233300018165001000000001000000001\"><tpAmb>2</tpAmb>"
    "<xServ>INUTILIZAR</xServ></infInut></inutNFe>";

TEST_F(OpenSSLFacade, CallersUtf8DeclarationIsKeptWhateverTheSignerWrites) {
  ssl.SetSSLXmlSignLib(xsLibXml2);
  for (const std::string decl : {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
                                 "<?xml version='1.0' encoding='UTF-8'?>"}) {
    const std::string signed_ = ssl.Assinar(decl + kInut, "inutNFe", "infInut");
    // rfind(decl, 0) == 0 tests that the output starts with the caller's exact declaration, quotes
    // and standalone included.
    EXPECT_EQ(signed_.rfind(decl, 0), 0u) << signed_.substr(0, 80);
    EXPECT_EQ(signed_.find("<?xml", 1), std::string::npos) << "one declaration only";
    EXPECT_NE(signed_.find("<SignatureValue>"), std::string::npos);
  }
}

TEST_F(OpenSSLFacade, TextWithoutUtf8DeclarationGetsNoneAdded) {
  ssl.SetSSLXmlSignLib(xsLibXml2);
  // Without a declaration, the signed text starts at the root element and none is prepended.
  const std::string plain = ssl.Assinar(kInut, "inutNFe", "infInut");
  EXPECT_EQ(plain.rfind("<inutNFe", 0), 0u) << plain.substr(0, 80);
  const std::string latin = ssl.Assinar(
      std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + kInut, "inutNFe", "infInut");
  // A non-UTF-8 declaration does not survive signing, and none replaces it.
  EXPECT_EQ(latin.find("<?xml"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Schema validation and signature verification checks of the facade.

TEST(Validar, PathIsCheckedBeforeTheBackend) {
  TDFeSSL ssl;
  std::string msg = "antiga";
  // The empty path fails before any backend is reached, and the message argument is cleared first.
  EXPECT_EQ(ErrorOf([&] { ssl.Validar("<a/>", "", msg); }), "Arquivo de Schema não especificado");
  EXPECT_EQ(msg, "");
  // A missing file is reported with its path set between CRLF pairs.
  EXPECT_EQ(ErrorOf([&] { ssl.Validar("<a/>", "/nao/existe.xsd", msg); }),
            "Arquivo \r\n/nao/existe.xsd\r\nNão encontrado");
  testsupport::TempDir dir;
  const auto xsd = dir.Write("a.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>");
  // An existing schema file passes the facade's checks, and only then does the base backend
  // refuse.
  EXPECT_EQ(ErrorOf([&] { ssl.Validar("<a/>", xsd.string(), msg); }),
            "\"Validar\" não suportado em: TDFeSSLXmlSignClass");
  msg = "antiga";
  // Signature verification also clears the message before its backend refuses.
  EXPECT_EQ(ErrorOf([&] { ssl.VerificarAssinatura("<a/>", msg); }),
            "\"ValidarAssinatura\" não suportado em: TDFeSSLXmlSignClass");
  EXPECT_EQ(msg, "");
}

// ---------------------------------------------------------------------------------------------
// Hashes.

TEST_F(OpenSSLFacade, CalcHashOutputs) {
  // Published test vectors for "abc".
  EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA1, outHexa),
            "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // The output form picks the encoding: outHexa gives uppercase hex, outBase64 gives Base64, and
  // outBinary gives raw bytes, which Hex renders here.
  EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA256, outBase64),
            "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(Hex(ssl.CalcHash(std::string("abc"), dgstMD5, outBinary)),
            "900150983cd24fb0d6963f7d28e17f72");
  // Hashing does not need the certificate.
  EXPECT_FALSE(ssl.CertificadoLido());
}

TEST_F(OpenSSLFacade, CalcHashInputForms) {
  const std::string expected = ssl.CalcHash(std::string("linha 1\r\nlinha 2\r\n"), dgstSHA1);
  // A list of lines hashes like the same lines each ending in CRLF, the last one included.
  EXPECT_EQ(ssl.CalcHash(std::vector<std::string>{"linha 1", "linha 2"}, dgstSHA1), expected);
  std::istringstream stream("linha 1\r\nlinha 2\r\n");
  stream.get();  // the stream is read from its start whatever its position
  EXPECT_EQ(ssl.CalcHash(&stream, dgstSHA1), expected);
  testsupport::TempDir dir;
  const auto file = dir.Write("f.txt", "linha 1\r\nlinha 2\r\n");
  EXPECT_EQ(ssl.CalcHashArquivo(file.string(), dgstSHA1), expected);
  // A missing file fails with its path in the message instead of hashing anything.
  EXPECT_EQ(ErrorOf([&] { ssl.CalcHashArquivo((dir / "nada.txt").string(), dgstSHA1); }),
            "Arquivo: " + (dir / "nada.txt").string() + " não encontrado");
}

TEST_F(OpenSSLFacade, HashInputRefusals) {
  std::istringstream empty;
  // A null stream and an empty input are told apart: "Stream inválido" versus "Stream vazio", for
  // both CalcHash and ValidarHash.
  EXPECT_EQ(ErrorOf([&] { ssl.CalcHash(static_cast<std::istream*>(nullptr), dgstSHA1); }),
            "Stream inválido");
  EXPECT_EQ(ErrorOf([&] { ssl.CalcHash(&empty, dgstSHA1); }), "Stream vazio");
  EXPECT_EQ(ErrorOf([&] { ssl.CalcHash(std::string(), dgstSHA1); }), "Stream vazio");
  EXPECT_EQ(ErrorOf([&] { ssl.ValidarHash(static_cast<std::istream*>(nullptr), dgstSHA1, "h"); }),
            "Stream inválido");
  EXPECT_EQ(ErrorOf([&] { ssl.ValidarHash(std::string(), dgstSHA1, "h"); }), "Stream vazio");
  // An empty expected hash is refused rather than compared.
  EXPECT_EQ(ErrorOf([&] { ssl.ValidarHash(std::string("abc"), dgstSHA1, ""); }), "Hash vazio");
}

TEST_F(OpenSSLFacade, ValidarHashComparesPlainDigests) {
  // ValidarHash takes the binary digest as produced by outBinary.
  const std::string digest = ssl.CalcHash(std::string("abc"), dgstSHA256, outBinary);
  EXPECT_TRUE(ssl.ValidarHash(std::string("abc"), dgstSHA256, digest));
  EXPECT_FALSE(ssl.ValidarHash(std::string("abd"), dgstSHA256, digest));
  // Dropping the first byte of the digest makes the check fail, so a prefix or suffix alone does
  // not match.
  EXPECT_FALSE(ssl.ValidarHash(std::string("abc"), dgstSHA256, digest.substr(1)));
}

TEST(CalcHash, BaseBackendRefuses) {
  // Without SetSSLCryptLib the base crypt class is used, and it refuses hashing.
  TDFeSSL ssl;
  EXPECT_EQ(ErrorOf([&] { ssl.CalcHash(std::string("abc"), dgstSHA1); }),
            "\"CalcHash\" não suportado em: TDFeSSLCryptClass");
}

TEST_F(OpenSSLFacade, CalcHmacMatchesPublishedVectors) {
  const struct {
    const char* name;
    // Keys are std::string so that the \xaa keys of 80 and 131 bytes keep their full length.
    std::string key, data;
    TSSLDgst dgst;
    const char* mac;
  } rows[] = {
      {"Sha1", "key", "The quick brown fox jumps over the lazy dog", dgstSHA1,
       "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"},
      {"Sha256", "key", "The quick brown fox jumps over the lazy dog", dgstSHA256,
       "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"},
      {"Md5", "key", "The quick brown fox jumps over the lazy dog", dgstMD5,
       "80070713463e7749b90c2dc24911e275"},
      // RFC 2202 case 6: a key longer than the block is hashed first.
      {"Sha1LongKey", std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First", dgstSHA1,
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      // RFC 4231 cases 2 and 6: SHA-512 works on 128-byte blocks.
      {"Sha512", "Jefe", "what do ya want for nothing?", dgstSHA512,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f"
       "0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {"Sha512LongKey", std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First", dgstSHA512,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6"
       "a"
       "1e5295e64f73f63f0aec8b915a985d786598"},
  };
  for (const auto& row : rows) {
    // CalcHMAC takes the data first and the key second; its raw output is compared in lowercase
    // hex.
    EXPECT_EQ(Hex(ssl.CalcHMAC(row.data, row.key, row.dgst)), row.mac) << row.name;
  }
}

// ---------------------------------------------------------------------------------------------
// CNPJ of the document against the certificate (11222333000181).

TEST_F(OpenSSLFacade, ValidarCNPJCertificado) {
  EXPECT_NO_THROW(ssl.ValidarCNPJCertificado("11222333000181"));
  // A document CNPJ passes when it shares the certificate's first eight digits (11222333), even
  // with another branch and with punctuation. A value that is not 14 digits is skipped.
  EXPECT_NO_THROW(ssl.ValidarCNPJCertificado("11.222.333/0002-62")) << "another branch";
  EXPECT_NO_THROW(ssl.ValidarCNPJCertificado("52998224725")) << "not 14 digits: not checked";
  // A different root gives the fixed mismatch message.
  EXPECT_EQ(ErrorOf([&] { ssl.ValidarCNPJCertificado("11444777000161"); }),
            "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
  // Changing the last digit of the certificate's own CNPJ makes an invalid CNPJ, which gives an
  // error starting with this prefix.
  EXPECT_EQ(ErrorOf([&] {
              ssl.ValidarCNPJCertificado("11222333000182");
            }).rfind("Erro CNPJ Documento: ", 0),
            0u);
  // The error also carries detail after the prefix.
  EXPECT_GT(ErrorOf([&] { ssl.ValidarCNPJCertificado("11222333000182"); }).size(),
            std::string("Erro CNPJ Documento: ").size());
}

TEST(ValidarCNPJCertificado, CertificateWithoutCnpjChecksNothing) {
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetArquivoPFX((kPki / "client-cpf.pfx").string());
  ssl.SetSenha(Password());
  // client-cpf.pfx holds no CNPJ, so even an unrelated CNPJ passes.
  EXPECT_NO_THROW(ssl.ValidarCNPJCertificado("11444777000161"));
}

// ---------------------------------------------------------------------------------------------
// Certificate operations through the facade.

TEST_F(OpenSSLFacade, FactsLoadOnDemandAndUnload) {
  EXPECT_FALSE(ssl.CertificadoLido());
  // Reading the first fact loads the certificate, and DescarregarCertificado returns to the
  // unloaded state.
  EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA DEMONSTRACAO LTDA");
  EXPECT_TRUE(ssl.CertificadoLido());
  EXPECT_EQ(ssl.CertCertificadora(), "AC Teste Raiz");
  EXPECT_GT(ssl.CertDataVenc(), TDateTime::Now());
  EXPECT_EQ(ssl.CertTipo(), tpcA1);
  ssl.DescarregarCertificado();
  EXPECT_FALSE(ssl.CertificadoLido());
}

TEST_F(OpenSSLFacade, StoreOperationsAreRefused) {
  // The OpenSSL backend refuses store selection and listing, naming itself in the message.
  EXPECT_EQ(ErrorOf([&] { ssl.SelecionarCertificado(); }),
            "\"SelecionarCertificado\" não suportado em: TDFeOpenSSL");
  EXPECT_EQ(ErrorOf([&] { ssl.LerCertificadosStore(); }),
            "\"LerCertificadosStore\" não suportado em: TDFeOpenSSL");
  // Loading a public certificate from an empty string returns false instead of throwing.
  EXPECT_FALSE(ssl.CarregarCertificadoPublico(""));
}

}  // namespace
}  // namespace fiscal
