// Certificate back-ends: the base contract (source order, load on demand, refusals) shared by the
// base class and TDFeOpenSSL, and TDFeOpenSSL on the files of the test PKI. Expected facts come
// from the openssl command, not from the code under test.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "messages/Exceptions.h"
#include "security/DFeSSL.h"
#include "security/OpenSSLCrypt.h"
#include "security/SSLClasses.h"
#include "tests/security/facade/FacadeTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace fiscal {
namespace {

using securitytest::kPki;
using securitytest::Password;

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

// Damaged and hand-made inputs live here, under the folder named by the INUT_TEST_DATA_DIR build
// macro; the regular test PKI files come from kPki.
const fs::path kData = fs::path(INUT_TEST_DATA_DIR) / "certificate";

// Standard output of a shell command; fails the test when the command fails.
std::string RunCommand(const std::string& command) {
  std::string out;
  // popen runs the command through the shell, which is why callers can use pipes, quoting and
  // $(...) in it.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run: " << command;
    return out;
  }
  std::array<char, 4096> buf{};
  while (const std::size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  // A non-zero exit status records a failure, but whatever output was read is still returned to
  // the caller.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Removes only trailing CR and LF characters; blanks and other trailing characters are kept.
std::string TrimmedEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string AfterEquals(const std::string& text) {
  // If there is no '=', find gives npos and npos + 1 wraps to 0, so the whole text is returned.
  return TrimmedEnd(text.substr(text.find('=') + 1));
}

// Local time three hours behind UTC, as in most of Brazil, for the life of the object; a POSIX
// zone rule, so no time-zone database is needed.
class BrazilianLocalTime {
 public:
  // tzset is needed after setting TZ, and again after it is restored, for the C library's
  // local-time functions to see each change.
  BrazilianLocalTime() : env_(std::make_unique<testsupport::ScopedEnv>("TZ", "BRT3")) { tzset(); }
  ~BrazilianLocalTime() {
    // The variable is restored before tzset runs, so the C library rereads the previous zone.
    env_.reset();
    tzset();
  }

 private:
  std::unique_ptr<testsupport::ScopedEnv> env_;
};

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Facts of a PEM certificate as the openssl command reads them.
struct ExpectedFacts {
  // serial is openssl's "serial=" value; thumbprint is the SHA-1 fingerprint with its colons
  // removed; der64 is the DER encoding as single-line base64 (-A).
  std::string serial, thumbprint, der64;
  long long notAfterUnix = 0;
};

ExpectedFacts FactsFromOpenSsl(const fs::path& pem) {
  ExpectedFacts f;
  f.serial = AfterEquals(RunCommand("openssl x509 -noout -serial -in " + Quote(pem)));
  std::string fp =
      AfterEquals(RunCommand("openssl x509 -noout -fingerprint -sha1 -in " + Quote(pem)));
  std::erase(fp, ':');
  f.thumbprint = fp;
  f.der64 = TrimmedEnd(
      RunCommand("openssl x509 -outform DER -in " + Quote(pem) + " | openssl base64 -A"));
  // GNU date turns openssl's end-date text into Unix seconds; stoll stops at the trailing newline.
  f.notAfterUnix = std::stoll(RunCommand("date -u -d \"$(openssl x509 -noout -enddate -in " +
                                         Quote(pem) + " | cut -d= -f2)\" +%s"));
  return f;
}

// ---------------------------------------------------------------------------------------------
// Facts derived from the distinguished names.

struct SubjectCase {
  const char* name;
  const char* subject;
  const char* razaoSocial;
  const char* cnpj;
};

class SubjectNameTest : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(SubjectNameTest, DerivesCompanyNameAndNumber) {
  TDadosCertificado d;
  // The company name and number are derived from the CN value while the subject is set.
  d.SetSubjectName(GetParam().subject);
  EXPECT_EQ(d.RazaoSocial(), GetParam().razaoSocial);
  EXPECT_EQ(d.CNPJ(), GetParam().cnpj);
}

// The CN value up to ':' is the company name, and the next 14 characters are kept only if they
// form a valid CNPJ or CPF. "52998224725" stops at the comma and is a valid CPF. In the last case
// "11.222.333/0001-81" is cut to "11.222.333/000", which is not a number.
INSTANTIATE_TEST_SUITE_P(
    Names, SubjectNameTest,
    ::testing::Values(
        SubjectCase{"CompanyWithValidCnpj",
                    "C=BR, O=ICP-Brasil, CN=EMPRESA DEMONSTRACAO LTDA:11222333000181",
                    "EMPRESA DEMONSTRACAO LTDA", "11222333000181"},
        SubjectCase{"PersonWithCpfThenMoreAttributes", "CN=FULANO DE TAL:52998224725, OU=RFB",
                    "FULANO DE TAL", "52998224725"},
        SubjectCase{"NumberValidAsNeither", "CN=EMPRESA X LTDA:11222333000182", "EMPRESA X LTDA",
                    ""},
        SubjectCase{"NoCommonName", "C=BR, O=ICP-Brasil, OU=Teste", "", ""},
        SubjectCase{"CommonNameWithoutColonOrComma", "C=BR, CN=EMPRESA SEM NUMERO",
                    "EMPRESA SEM NUMERO", ""},
        SubjectCase{"CommonNameEndsAtComma", "CN=EMPRESA SEM NUMERO, O=X", "EMPRESA SEM NUMERO",
                    ""},
        // Only 14 characters after the colon count: the punctuated number loses its last digits.
        SubjectCase{"PunctuatedNumberCutAtFourteenCharacters", "CN=EMPRESA:11.222.333/0001-81",
                    "EMPRESA", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The CN value is cut before "RFB" or at a comma and then trimmed, e.g. "AC SERASA RFB v5" becomes
// "AC SERASA" and " AC Teste Raiz " becomes "AC Teste Raiz". An issuer with no CN gives "".
TEST(IssuerName, AuthorityIsCutBeforeRfbOrCommaAndTrimmed) {
  const struct {
    const char* issuer;
    const char* certificadora;
  } rows[] = {
      {"C=BR, O=ICP-Brasil, CN=AC SERASA RFB v5", "AC SERASA"},
      {"C=BR, CN= AC Teste Raiz , O=X", "AC Teste Raiz"},
      {"C=BR, CN=AC Teste Raiz", "AC Teste Raiz"},
      {"C=BR, O=Sem nome comum", ""},
  };
  for (const auto& row : rows) {
    TDadosCertificado d;
    d.SetIssuerName(row.issuer);
    EXPECT_EQ(d.Certificadora(), row.certificadora) << row.issuer;
  }
}

TEST(DadosCertificado, ClearEmptiesEveryFact) {
  TDadosCertificado d;
  d.SetSubjectName("CN=EMPRESA:11222333000181");
  d.SetIssuerName("CN=AC");
  d.SetNumeroSerie("01");
  d.SetTipo(tpcA1);
  d.SetDERBase64("AAAA");
  // Clear empties every derived text fact and resets Tipo to tpcDesconhecido, not just the stored
  // names.
  d.Clear();
  EXPECT_EQ(d.SubjectName(), "");
  EXPECT_EQ(d.CNPJ(), "");
  EXPECT_EQ(d.Certificadora(), "");
  EXPECT_EQ(d.NumeroSerie(), "");
  EXPECT_EQ(d.DERBase64(), "");
  EXPECT_EQ(d.Tipo(), tpcDesconhecido);
}

// ---------------------------------------------------------------------------------------------
// Contract shared by every certificate back-end on the roads that need no key material.

template <class Backend>
class CryptContractTest : public ::testing::Test {
 protected:
  // Declared before backend so it is constructed first; the backend is built with a reference to
  // it.
  TDFeSSL ssl;
  Backend backend{ssl};
};

using Backends = ::testing::Types<TDFeSSLCryptClass, TDFeOpenSSL>;
// Every TYPED_TEST below runs once with the base class and once with TDFeOpenSSL.
TYPED_TEST_SUITE(CryptContractTest, Backends);

TYPED_TEST(CryptContractTest, NoSourceConfiguredIsRefused) {
  try {
    this->backend.CarregarCertificado();
    FAIL() << "loaded without a source";
  } catch (const EFiscalDFeException& e) {
    // With no DadosPFX, ArquivoPFX, URLPFX or NumeroSerie set, loading is refused before any
    // back-end work starts.
    EXPECT_STREQ(e.what(), "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
  }
  EXPECT_FALSE(this->backend.CertificadoLido());
}

TYPED_TEST(CryptContractTest, FolderAsCertificatePathIsNotFound) {
  TempDir dir;
  this->ssl.SetArquivoPFX(dir.Path().string());
  try {
    this->backend.CarregarCertificado();
    FAIL() << "loaded a folder";
  } catch (const EFiscalDFeException& e) {
    // A folder is reported as "not found" just like a missing file, and the failed load keeps
    // ArquivoPFX as it was set.
    EXPECT_EQ(std::string(e.what()), "Arquivo: " + dir.Path().string() + " não encontrado");
  }
  EXPECT_FALSE(this->backend.CertificadoLido());
  EXPECT_EQ(this->backend.DadosCertificado().NumeroSerie(), "");
  EXPECT_EQ(this->ssl.ArquivoPFX(), dir.Path().string()) << "a failed load keeps the setting";
}

TYPED_TEST(CryptContractTest, SerialNumberSourceIsRefusedNamingTheClass) {
  this->ssl.SetNumeroSerie("0A1B");
  try {
    this->backend.CarregarCertificado();
    FAIL();
  } catch (const EFiscalDFeException& e) {
    // Loading by serial number needs a certificate store, which neither back-end has; the message
    // names the runtime class through ClassName().
    EXPECT_EQ(std::string(e.what()), "\"CarregarCertificadoDeNumeroSerie\" não suportado em: " +
                                         this->backend.ClassName());
  }
  EXPECT_FALSE(this->backend.CertificadoLido());
}

TYPED_TEST(CryptContractTest, StoreOperationsAreRefusedNamingTheClass) {
  const std::string cls = this->backend.ClassName();
  const auto expectRefusal = [&](const char* op, auto&& call) {
    try {
      call();
      ADD_FAILURE() << op << " was not refused";
    } catch (const EFiscalDFeException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("\"") + op + "\" não suportado em: " + cls);
    }
  };
  expectRefusal("SelecionarCertificado", [&] { this->backend.SelecionarCertificado(); });
  // Both store operations are refused with the same message pattern, each naming the operation and
  // the class.
  expectRefusal("LerCertificadosStore", [&] { this->backend.LerCertificadosStore(); });
}

TYPED_TEST(CryptContractTest, UnloadWithoutCertificateIsHarmless) {
  // Unloading when nothing is loaded must not throw.
  this->backend.DescarregarCertificado();
  EXPECT_FALSE(this->backend.CertificadoLido());
}

// The base class refuses hashing, validation and public-certificate loading as "não suportado",
// and in-memory PFX loading as "não implementado". Versao is empty because no library stands
// behind it.
TEST(BaseCrypt, RefusesEveryKeyOperation) {
  TDFeSSL ssl;
  TDFeSSLCryptClass base(ssl);
  std::istringstream data("abc");
  const struct {
    const char* text;
    std::function<void()> call;
  } rows[] = {
      {"\"CalcHash\" não suportado em: TDFeSSLCryptClass",
       [&] { base.CalcHash(data, dgstSHA1, false); }},
      {"\"ValidarHash\" não suportado em: TDFeSSLCryptClass",
       [&] { base.ValidarHash(data, dgstSHA1, "x", false); }},
      {"\"CarregarCertificadoPublico\" não suportado em: TDFeSSLCryptClass",
       [&] { base.CarregarCertificadoPublico("AAAA"); }},
      {"\"CarregarCertificadoDeDadosPFX\" não implementado em: TDFeSSLCryptClass",
       [&] { base.CarregarCertificadoDeDadosPFX(); }},
  };
  for (const auto& row : rows) {
    try {
      row.call();
      ADD_FAILURE() << row.text;
    } catch (const EFiscalDFeException& e) {
      EXPECT_STREQ(e.what(), row.text);
    }
  }
  EXPECT_EQ(base.Versao(), "");
}

// The base class first reads the file into DadosPFX and clears ArquivoPFX, then fails at the
// in-memory load; the test checks that this hand-over happened.
TEST(BaseCrypt, FileRoadTurnsIntoInMemoryDataBeforeRefusing) {
  TDFeSSL ssl;
  TDFeSSLCryptClass base(ssl);
  const fs::path pfx = kPki / "client.pfx";
  ssl.SetArquivoPFX(pfx.string());
  EXPECT_THROW(base.CarregarCertificado(), EFiscalDFeException);
  EXPECT_EQ(ssl.DadosPFX(), ReadFileBytes(pfx));
  EXPECT_EQ(ssl.ArquivoPFX(), "");
}

TEST(BaseCrypt, DownloadFailureNamesStatusAndUrl) {
  // The base HTTP back-end makes no exchange: the download ends with status 0.
  TDFeSSL ssl;
  TDFeSSLCryptClass base(ssl);
  ssl.SetURLPFX("https://127.0.0.1:9/cert.pfx");
  try {
    base.CarregarCertificado();
    FAIL();
  } catch (const EFiscalDFeException& e) {
    EXPECT_STREQ(e.what(), "Http erro 0, baixando Certificado de https://127.0.0.1:9/cert.pfx");
  }
  // Downloading temporarily changes the client-certificate setting, and it must be back to true
  // even after the failure.
  EXPECT_TRUE(ssl.UseCertificateHTTP()) << "the client certificate setting is restored";
}

// ---------------------------------------------------------------------------------------------
// TDFeOpenSSL on real PKCS#12 files.

struct PfxCase {
  const char* name;
  const char* file;
  // The PEM that openssl reads for the expected facts; several PFX files share client.pem.
  const char* pem;
  bool password;  // false: the file has an empty password
  const char* cnpj;
  const char* razaoSocial;
};

class OpenSSLLoadTest : public ::testing::TestWithParam<PfxCase> {};

TEST_P(OpenSSLLoadTest, ReadsEveryFactWhileLoading) {
  // Set before loading, so DataVenc is converted to local time under the UTC-3 rule.
  BrazilianLocalTime zone;
  const auto& c = GetParam();
  const ExpectedFacts expected = FactsFromOpenSsl(kPki / c.pem);

  TDFeSSL ssl;
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetArquivoPFX((kPki / c.file).string());
  ssl.SetSenha(c.password ? Password() : "");
  ssl.CarregarCertificado();

  const TDadosCertificado& d = ssl.DadosCertificado();
  EXPECT_TRUE(ssl.CertificadoLido());
  EXPECT_EQ(d.NumeroSerie(), expected.serial);
  EXPECT_EQ(d.ThumbPrint(), expected.thumbprint);
  EXPECT_EQ(d.DERBase64(), expected.der64);
  EXPECT_EQ(d.CNPJ(), c.cnpj);
  EXPECT_EQ(d.RazaoSocial(), c.razaoSocial);
  EXPECT_EQ(d.Certificadora(), "AC Teste Raiz");
  EXPECT_EQ(d.IssuerName(), "C=BR, O=ICP-Brasil Teste, CN=AC Teste Raiz");
  EXPECT_NE(d.SubjectName().find("CN="), std::string::npos);
  EXPECT_EQ(d.Tipo(), tpcA1);
  // UTC end of validity, three hours earlier on the local clock.
  const std::time_t localWall = static_cast<std::time_t>(expected.notAfterUnix - 3 * 3600LL);
  std::tm want{};
  gmtime_r(&localWall, &want);
  const auto got = d.DataVenc().Decode();
  EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second),
            std::tie(want.tm_year += 1900, want.tm_mon += 1, want.tm_mday, want.tm_hour,
                     want.tm_min, want.tm_sec));
  // The file's bytes became the source.
  EXPECT_EQ(ssl.ArquivoPFX(), "");
  // After loading, the file's bytes sit in DadosPFX and ArquivoPFX is empty.
  EXPECT_EQ(ssl.DadosPFX(), ReadFileBytes(kPki / c.file));
}

// The first three files wrap the same certificate under different PKCS#12 encryption or password,
// so they expect identical facts. The last two carry the CNPJ or CPF only in an other-name
// extension, not in the CN.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenSSLLoadTest,
    ::testing::Values(PfxCase{"ModernEncryption", "client.pfx", "client.pem", true,
                              "11222333000181", "EMPRESA DEMONSTRACAO LTDA"},
                      PfxCase{"LegacyRc2And3Des", "client-legacy.pfx", "client.pem", true,
                              "11222333000181", "EMPRESA DEMONSTRACAO LTDA"},
                      PfxCase{"EmptyPassword", "client-nopass.pfx", "client.pem", false,
                              "11222333000181", "EMPRESA DEMONSTRACAO LTDA"},
                      PfxCase{"Expired", "client-expired.pfx", "client-expired.pem", true,
                              "11222333000181", "EMPRESA DEMONSTRACAO LTDA"},
                      PfxCase{"CnpjOnlyInOtherName", "client-ext-cnpj.pfx", "client-ext-cnpj.pem",
                              true, "11222333000181", "EMPRESA SEM NUMERO NO NOME LTDA"},
                      PfxCase{"CpfInPersonOtherName", "client-cpf.pfx", "client-cpf.pem", true,
                              "52998224725", "FULANO DE TAL"}),
    [](const auto& info) { return std::string(info.param.name); });

// Other-names whose number is not all digits, as a damaged or forged certificate may carry: the
// certificate loads, and no CNPJ or CPF is taken from them.
struct OtherNameCase {
  const char* name;
  const char* file;
};

class OpenSSLOtherNameTest : public ::testing::TestWithParam<OtherNameCase> {};

TEST_P(OpenSSLOtherNameTest, NumberThatIsNotDigitsIsNoNumber) {
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(cryOpenSSL);
  // These files come from kData and have an empty password.
  ssl.SetArquivoPFX((kData / GetParam().file).string());
  ssl.SetSenha("");
  ssl.CarregarCertificado();
  EXPECT_TRUE(ssl.CertificadoLido());
  EXPECT_EQ(ssl.CertCNPJ(), "");
  EXPECT_EQ(ssl.CertRazaoSocial(), "TITULAR FICTICIO SEM NUMERO");
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenSSLOtherNameTest,
    ::testing::Values(OtherNameCase{"CnpjWithBinaryBytes", "other-name-cnpj-not-digits.pfx"},
                      OtherNameCase{"CpfWithLetters", "other-name-cpf-not-digits.pfx"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadInputCase {
  const char* name;
  fs::path file;
  std::string password;
  // npos makes substr keep the whole file; 600 truncates it.
  std::size_t keepBytes = std::string::npos;  // cut the file short
};

class OpenSSLBadInputTest : public ::testing::TestWithParam<BadInputCase> {};

// Every bad input ends in the same generic wrong-password text, never echoes the password, leaves
// no facts behind, and leaves nothing to export.
TEST_P(OpenSSLBadInputTest, EndsInTheWrongPasswordTextWithNothingLoaded) {
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetDadosPFX(ReadFileBytes(GetParam().file).substr(0, GetParam().keepBytes));
  ssl.SetSenha(GetParam().password);
  try {
    ssl.CarregarCertificado();
    FAIL() << "loaded";
  } catch (const EFiscalDFeException& e) {
    const std::string text = e.what();
    EXPECT_EQ(text, "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada");
    if (!GetParam().password.empty()) {
      EXPECT_EQ(text.find(GetParam().password), std::string::npos) << "password leaked";
    }
  }
  EXPECT_FALSE(ssl.CertificadoLido());
  EXPECT_EQ(ssl.DadosCertificado().NumeroSerie(), "");
  EXPECT_EQ(ssl.DadosCertificado().DERBase64(), "");
  EXPECT_THROW(ssl.SSLCryptClass().ExportClientCertificate(), EFiscalDFeException);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OpenSSLBadInputTest,
    ::testing::Values(BadInputCase{"WrongPassword", kPki / "client.pfx", "SenhaErrada#9731"},
                      BadInputCase{"WrongPasswordLegacy", kPki / "client-legacy.pfx",
                                   "SenhaErrada#9731"},
                      BadInputCase{"MissingPassword", kPki / "client.pfx", ""},
                      BadInputCase{"NotPkcs12", kData / "not-pkcs12.pfx", "teste1234"},
                      BadInputCase{"PemInsteadOfPkcs12", kPki / "client.pem", "teste1234"},
                      BadInputCase{"TruncatedPkcs12", kPki / "client.pfx", "teste1234", 600}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenSSLLoadedTest : public ::testing::Test {
 protected:
  // Only configures the source; no test here loads explicitly beforehand, so the first call that
  // needs the key loads it on demand.
  void SetUp() override {
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetArquivoPFX((kPki / "client.pfx").string());
    ssl.SetSenha(Password());
  }
  TDFeSSL ssl;
  TempDir dir;
};

// A PKCS#1 v1.5 signature is deterministic: the openssl command must produce the same bytes.
TEST_F(OpenSSLLoadedTest, SignatureMatchesOpensslForEachDigest) {
  // Contains non-ASCII text, so its UTF-8 bytes are what both signers process.
  const std::string data = "<infInut Id=\"ID1\">conteúdo assinado</infInut>";
  const fs::path input = dir.Write("data.bin", data);
  const struct {
    TSSLDgst dgst;
    const char* name;
  } rows[] = {{dgstSHA1, "sha1"}, {dgstSHA256, "sha256"}, {dgstSHA512, "sha512"}, {dgstMD5, "md5"}};
  for (const auto& row : rows) {
    // outBinary with true signs the digest with the private key instead of returning a bare hash.
    const std::string mine = ssl.CalcHash(data, row.dgst, outBinary, true);
    const std::string theirs = RunCommand(std::string("openssl dgst -") + row.name + " -sign " +
                                          Quote(kPki / "client.key") + " -binary " + Quote(input));
    EXPECT_EQ(mine, theirs) << row.name;
    EXPECT_TRUE(ssl.ValidarHash(data, row.dgst, mine, true)) << row.name;
    // One appended byte must make the same signature fail to verify.
    EXPECT_FALSE(ssl.ValidarHash(data + "x", row.dgst, mine, true)) << row.name;
  }
}

TEST_F(OpenSSLLoadedTest, SigningLoadsTheCertificateOnDemand) {
  EXPECT_FALSE(ssl.CertificadoLido());
  // A signature is as long as the RSA modulus, so 256 bytes means a 2048-bit key; CertificadoLido
  // then turns true.
  EXPECT_EQ(ssl.CalcHash("abc", dgstSHA256, outBinary, true).size(), 256u);
  EXPECT_TRUE(ssl.CertificadoLido());
}

TEST_F(OpenSSLLoadedTest, LargeStreamIsDigestedWhole) {
  // More than one 32768-byte block, not a multiple of it.
  std::string data(100000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  const fs::path input = dir.Write("big.bin", data);
  const std::string expected =
      RunCommand("openssl dgst -sha256 -r " + Quote(input) + " | cut -d' ' -f1");
  std::string hex = ssl.CalcHash(data, dgstSHA256, outHexa);
  // Lowercased so the comparison with openssl's output does not depend on the letter case of
  // CalcHash's hex.
  for (auto& ch : hex) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(hex + "\n", expected);
}

TEST_F(OpenSSLLoadedTest, UnknownDigestIsNamed) {
  // Both digests are refused with the digest's own name in the message, even though a key is
  // available.
  for (const auto& [dgst, name] : {std::pair{dgstSHA, "sha"}, std::pair{dgstMD2, "md2"}}) {
    try {
      ssl.CalcHash("abc", dgst, outHexa);
      ADD_FAILURE() << name;
    } catch (const EFiscalDFeException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Erro ao carregar Digest: ") + name);
    }
  }
}

TEST_F(OpenSSLLoadedTest, ClientCertificateHandOverMatchesTheFiles) {
  // The export must give the certificate as DER, the key as unencrypted PKCS#8 DER, and a chain
  // holding only the CA.
  const TClientCertificate cc = ssl.SSLCryptClass().ExportClientCertificate();
  const std::string certDer =
      RunCommand("openssl x509 -outform DER -in " + Quote(kPki / "client.pem"));
  const std::string keyDer =
      RunCommand("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + Quote(kPki / "client.key"));
  EXPECT_EQ(std::string(cc.CertificateDER.begin(), cc.CertificateDER.end()), certDer);
  EXPECT_EQ(std::string(cc.PrivateKeyPKCS8DER.begin(), cc.PrivateKeyPKCS8DER.end()), keyDer);
  ASSERT_EQ(cc.ChainDER.size(), 1u);
  const std::string caDer = RunCommand("openssl x509 -outform DER -in " + Quote(kPki / "ca.pem"));
  EXPECT_EQ(std::string(cc.ChainDER[0].begin(), cc.ChainDER[0].end()), caDer);
}

TEST_F(OpenSSLLoadedTest, FactsLoadOnceOnDemand) {
  // Counts the loads of the in-memory data, the road every PKCS#12 load takes.
  struct Counting : TDFeOpenSSL {
    using TDFeOpenSSL::TDFeOpenSSL;
    void CarregarCertificadoDeDadosPFX() override {
      ++loads;
      TDFeOpenSSL::CarregarCertificadoDeDadosPFX();
    }
    int loads = 0;
  } backend(ssl);
  // The first Cert* call loads the certificate; the later calls reuse the facts, so loads stays at
  // 1.
  EXPECT_EQ(backend.CertCNPJ(), "11222333000181");
  EXPECT_EQ(backend.CertRazaoSocial(), "EMPRESA DEMONSTRACAO LTDA");
  EXPECT_FALSE(backend.CertNumeroSerie().empty());
  EXPECT_EQ(backend.CertTipo(), tpcA1);
  EXPECT_EQ(backend.loads, 1);
  // Unloading clears the facts, so the next CertCNPJ loads again from the same settings and loads
  // becomes 2.
  backend.DescarregarCertificado();
  EXPECT_FALSE(backend.CertificadoLido());
  EXPECT_EQ(backend.DadosCertificado().CNPJ(), "");
  EXPECT_EQ(backend.CertCNPJ(), "11222333000181");
  EXPECT_EQ(backend.loads, 2);
}

// A public certificate is loaded from base64 DER. Empty or non-base64 text returns false instead
// of throwing. The loaded certificate can verify a signature made by the full PFX, but exporting
// it throws the no-private-key exception.
TEST_F(OpenSSLLoadedTest, PublicCertificateLoadsWithoutKey) {
  ssl.CarregarCertificado();
  const std::string der64 = ssl.DadosCertificado().DERBase64();
  const std::string serial = ssl.DadosCertificado().NumeroSerie();
  const std::string signature = ssl.CalcHash("abc", dgstSHA1, outBinary, true);

  TDFeSSL other;
  other.SetSSLCryptLib(cryOpenSSL);
  EXPECT_FALSE(other.CarregarCertificadoPublico(""));
  EXPECT_FALSE(other.CarregarCertificadoPublico("não é base64"));
  ASSERT_TRUE(other.CarregarCertificadoPublico(der64));
  EXPECT_TRUE(other.CertificadoLido());
  EXPECT_EQ(other.DadosCertificado().NumeroSerie(), serial);
  EXPECT_EQ(other.CertCNPJ(), "11222333000181");
  EXPECT_TRUE(other.ValidarHash(std::string("abc"), dgstSHA1, signature, true));
  EXPECT_THROW(other.SSLCryptClass().ExportClientCertificate(), EFiscalDFeExceptionNoPrivateKey);
}

TEST(OpenSSLVersion, NamesTheLibrary) {
  TDFeSSL ssl;
  TDFeOpenSSL backend(ssl);
  // rfind(..., 0) == 0 tests that the version string starts with "OpenSSL 3".
  EXPECT_EQ(backend.Versao().rfind("OpenSSL 3", 0), 0u) << backend.Versao();
}

}  // namespace
}  // namespace fiscal
