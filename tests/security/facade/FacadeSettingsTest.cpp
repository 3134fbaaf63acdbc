// The security facade's settings and their side effects: defaults, certificate sources that
// empty each other, the serial-number normalisation, the scrambled password and the back-end
// selectors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "messages/Exceptions.h"
#include "security/DFeSSL.h"
#include "tests/security/facade/FacadeTestSupport.h"
#include "tests/support/TempDir.h"

namespace fiscal {
namespace {

using securitytest::kPki;
using securitytest::Password;

namespace fs = std::filesystem;

// Checks each listed setting against the value a new facade has. Both the creation test and the
// Clear test call it, so a setting added to one of those paths belongs here for both.
void ExpectDefaults(TDFeSSL& ssl) {
  EXPECT_EQ(ssl.SSLCryptLib(), cryNone);
  EXPECT_EQ(ssl.SSLHttpLib(), httpNone);
  EXPECT_EQ(ssl.SSLXmlSignLib(), xsNone);
  // With every selector at none, each back-end slot holds its base class, and ClassName tells that
  // apart from a real back-end.
  EXPECT_EQ(ssl.SSLCryptClass().ClassName(), "TDFeSSLCryptClass");
  EXPECT_EQ(ssl.SSLHttpClass().ClassName(), "TDFeSSLHttpClass");
  EXPECT_EQ(ssl.SSLXmlSignClass().ClassName(), "TDFeSSLXmlSignClass");
  EXPECT_EQ(ssl.SSLType(), LT_all);
  EXPECT_EQ(ssl.SSLDgst(), dgstSHA1);
  EXPECT_EQ(ssl.StoreLocation(), slCurrentUser);
  EXPECT_EQ(ssl.StoreName(), "My");
  EXPECT_EQ(ssl.TimeOut(), 5000);
  EXPECT_FALSE(ssl.TimeOutPorThread());
  EXPECT_TRUE(ssl.UseCertificateHTTP());
  EXPECT_EQ(ssl.ArquivoPFX(), "");
  EXPECT_EQ(ssl.DadosPFX(), "");
  EXPECT_EQ(ssl.URLPFX(), "");
  EXPECT_EQ(ssl.NumeroSerie(), "");
  EXPECT_EQ(ssl.Senha(), "");
  EXPECT_EQ(ssl.ProxyHost(), "");
  EXPECT_EQ(ssl.ProxyPort(), "");
  EXPECT_EQ(ssl.ProxyUser(), "");
  EXPECT_EQ(ssl.ProxyPass(), "");
  EXPECT_EQ(ssl.NameSpaceURI(), "");
  EXPECT_FALSE(ssl.CertificadoLido());
  EXPECT_EQ(ssl.HTTPResultCode(), 0);
  EXPECT_EQ(ssl.InternalErrorCode(), 0);
}

TEST(FacadeDefaults, AtCreation) {
  TDFeSSL ssl;
  ExpectDefaults(ssl);
}

// Moves every setting away from its default and loads a certificate, so Clear has to reset the
// values, unload the certificate and put the base back-ends back.
TEST(FacadeDefaults, ClearRestoresEverySettingAndTheBaseBackends) {
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetSSLHttpLib(httpOpenSSL);
  ssl.SetSSLXmlSignLib(xsLibXml2);
  ssl.SetSSLType(LT_TLSv1_2);
  ssl.SetSSLDgst(dgstSHA256);
  ssl.SetStoreLocation(slLocalMachine);
  ssl.SetStoreName("Root");
  ssl.SetTimeOut(100);
  ssl.SetTimeOutPorThread(true);
  ssl.SetUseCertificateHTTP(false);
  ssl.SetArquivoPFX((kPki / "client.pfx").string());
  ssl.SetSenha(Password());
  ssl.SetProxyHost("proxy");
  ssl.SetProxyPort("3128");
  ssl.SetProxyUser("u");
  ssl.SetProxyPass("p");
  ssl.SetNameSpaceURI("http://www.portalfiscal.inf.br/nfe");
  // Loading needs the OpenSSL certificate back-end chosen above and the PKCS#12 password. The
  // ASSERT makes sure there really is a loaded certificate for Clear to drop.
  ssl.CarregarCertificado();
  ASSERT_TRUE(ssl.CertificadoLido());
  ssl.Clear();
  ExpectDefaults(ssl);
}

// ---------------------------------------------------------------------------------------------
// Certificate sources.

enum Source { kArquivo, kDados, kURL, kSerie };

// Maps a Source to its setter so that tables can drive all four certificate sources.
void Write(TDFeSSL& ssl, Source s, const std::string& v) {
  switch (s) {
    case kArquivo:
      ssl.SetArquivoPFX(v);
      break;
    case kDados:
      ssl.SetDadosPFX(v);
      break;
    case kURL:
      ssl.SetURLPFX(v);
      break;
    case kSerie:
      ssl.SetNumeroSerie(v);
      break;
  }
}

// The array is indexed by the enum value, so its order must follow the order of Source.
const char* Name(Source s) {
  static const char* names[] = {"ArquivoPFX", "DadosPFX", "URLPFX", "NumeroSerie"};
  return names[s];
}

std::string Value(TDFeSSL& ssl, Source s) {
  switch (s) {
    case kArquivo:
      return ssl.ArquivoPFX();
    case kDados:
      return ssl.DadosPFX();
    case kURL:
      return ssl.URLPFX();
    case kSerie:
      return ssl.NumeroSerie();
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

// Example: ArquivoPFX then URLPFX gives survives[kArquivo][kURL] true, so a file path and a URL
// coexist. ArquivoPFX then DadosPFX gives false, so the path is emptied. NumeroSerie both empties
// every other source and is emptied by each of them.
TEST(CertificateSource, NonEmptyWriteEmptiesTheCompetingSources) {
  // survives[earlier][written]: does a source set earlier survive the write of another one?
  const bool survives[4][4] = {
      //            Arquivo Dados  URL    Serie   (written)
      /* Arquivo */ {true, false, true, false},
      /* Dados   */ {false, true, false, false},
      /* URL     */ {true, false, true, false},
      /* Serie   */ {false, false, false, true},
  };
  // Runs 12 ordered pairs: 16 combinations less the 4 where a source would overwrite itself.
  for (const Source earlier : {kArquivo, kDados, kURL, kSerie}) {
    for (const Source written : {kArquivo, kDados, kURL, kSerie}) {
      if (earlier == written) continue;
      TDFeSSL ssl;
      // The two values differ so that the value read back from the written source cannot be the
      // earlier one.
      Write(ssl, earlier, "AB01");
      Write(ssl, written, "CD02");
      EXPECT_EQ(Value(ssl, written), "CD02");
      // Only emptiness is compared with the table, and the message names the pair that failed.
      EXPECT_EQ(!Value(ssl, earlier).empty(), survives[earlier][written])
          << Name(earlier) << " then " << Name(written);
    }
  }
}

// The serial is upper-cased on write ("1a2b" becomes "1A2B") and empties the file path.
TEST(CertificateSource, SerialWrittenAfterFilePathIsTheOnlySource) {
  TDFeSSL ssl;
  ssl.SetArquivoPFX("/tmp/a.pfx");
  ssl.SetNumeroSerie("1a2b");
  EXPECT_EQ(ssl.ArquivoPFX(), "");
  EXPECT_EQ(ssl.NumeroSerie(), "1A2B");
}

TEST(CertificateSource, EmptyWriteEmptiesNothing) {
  for (const Source s : {kArquivo, kDados, kURL, kSerie}) {
    // other is DadosPFX, or ArquivoPFX when s is DadosPFX, so it never equals s. Each pair used
    // here empties each other on a non-empty write, which makes the empty write the only reason
    // the value survives.
    const Source other = s == kDados ? kArquivo : kDados;
    TDFeSSL ssl;
    Write(ssl, other, "AB01");
    Write(ssl, s, "");
    EXPECT_EQ(Value(ssl, other), "AB01") << Name(s);
  }
}

// Spaces and tabs are removed and letters upper-cased: " 0a 1B c2 " becomes "0A1BC2", and a
// blank-only serial becomes "".
TEST(CertificateSource, SerialNumberIsNormalised) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {{" 0a 1B c2 ", "0A1BC2"}, {"0a1bc2", "0A1BC2"}, {"   ", ""}, {"\t0a\t", "0A"}};
  for (const auto& row : rows) {
    TDFeSSL ssl;
    ssl.SetNumeroSerie(row.in);
    EXPECT_EQ(ssl.NumeroSerie(), row.out) << "[" << row.in << "]";
  }
}

// Before each test, loads the test certificate from its file with the OpenSSL back-end. A failed
// load stops the test.
class LoadedCertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetArquivoPFX((kPki / "client.pfx").string());
    ssl.SetSenha(Password());
    ssl.CarregarCertificado();
    ASSERT_TRUE(ssl.CertificadoLido());
  }
  TDFeSSL ssl;
};

// Writing back the current values, and empty values for the other sources, must not count as a
// change, so the certificate stays loaded.
TEST_F(LoadedCertificateTest, RewritingCurrentValuesKeepsTheCertificateLoaded) {
  // Loading from the file moved the source into DadosPFX.
  ssl.SetDadosPFX(ssl.DadosPFX());
  ssl.SetArquivoPFX("");
  ssl.SetURLPFX("");
  ssl.SetNumeroSerie("");
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetSenha(Password());
  EXPECT_TRUE(ssl.CertificadoLido());
}

// Each round reloads from the file because the previous round's write unloaded it. The serial gets
// hex digits and the others any text.
TEST_F(LoadedCertificateTest, EachSourceChangeUnloads) {
  for (const Source s : {kArquivo, kDados, kURL, kSerie}) {
    ssl.SetArquivoPFX((kPki / "client.pfx").string());
    ssl.SetSenha(Password());
    ssl.CarregarCertificado();
    ASSERT_TRUE(ssl.CertificadoLido());
    Write(ssl, s, s == kSerie ? "0102" : "outro");
    EXPECT_FALSE(ssl.CertificadoLido()) << Name(s);
    // The certificate's own data must be gone too, not only the loaded flag.
    EXPECT_EQ(ssl.DadosCertificado().NumeroSerie(), "") << Name(s);
  }
}

// A new password unloads the certificate, and the new one still reads back.
TEST_F(LoadedCertificateTest, DifferentPasswordUnloads) {
  ssl.SetSenha("outra senha");
  EXPECT_FALSE(ssl.CertificadoLido());
  EXPECT_EQ(ssl.Senha(), "outra senha");
}

// Changing the certificate back-end drops the certificate, even when it is switched straight back.
// CertCNPJ then reloads it from the sources still set and yields the test certificate's CNPJ.
TEST_F(LoadedCertificateTest, ChangingTheCertificateBackendDropsTheLoadedCertificate) {
  ssl.SetSSLCryptLib(cryNone);
  EXPECT_FALSE(ssl.CertificadoLido());
  ssl.SetSSLCryptLib(cryOpenSSL);
  EXPECT_FALSE(ssl.CertificadoLido());
  EXPECT_EQ(ssl.CertCNPJ(), "11222333000181") << "loads again on demand";
}

// ---------------------------------------------------------------------------------------------
// Password scrambling.

TEST(ScrambleWithKey, Cases) {
  // Worked rows: 'A' (0x41) XOR 0x01 and 'B' (0x42) XOR 0x02 both give 0x40 '@'. A one-byte key
  // repeats, so "ABC" becomes "@CB". 'A' XOR 'A' would be zero, so that byte is kept, while '1'
  // XOR '2' gives 0x03.
  const struct {
    const char* name;
    std::string value, key, scrambled;
  } rows[] = {
      {"XorPerByte", "AB", "\x01\x02", std::string("\x40\x40", 2)},
      {"KeyRepeats", "ABC", "\x01", "@CB"},
      {"EqualByteIsKept", "A1", "A2", std::string("A\x03", 2)},
      {"EmptyKeyKeepsValue", "senha", "", "senha"},
      {"EmptyValue", "", "123", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ScrambleWithKey(row.value, row.key), row.scrambled) << row.name;
  }
}

// A zero byte XORed with the key byte k gives k, and a second pass keeps k as an equal byte, so
// zero bytes would not come back. In "987654321" the middle '5' meets the key's '5' and is kept,
// but the other bytes change, so the scrambled text still differs.
TEST(ScrambleWithKey, TwiceRestoresValuesWithoutZeroBytes) {
  const std::string key = "123456789";
  for (const std::string& value : std::vector<std::string>{
           "teste1234", "x", "senha com acentuação é ç", "987654321", std::string(40, '\xff')}) {
    const std::string once = ScrambleWithKey(value, key);
    EXPECT_EQ(ScrambleWithKey(once, key), value);
    EXPECT_NE(once, value);
  }
}

// Senha must give back exactly the bytes written, including empty and UTF-8 text.
TEST(Password, ReadsBackWhatWasWritten) {
  TDFeSSL ssl;
  for (const std::string value : {"teste1234", "", "çãõ #!", "x"}) {
    ssl.SetSenha(value);
    EXPECT_EQ(ssl.Senha(), value);
  }
}

// ---------------------------------------------------------------------------------------------
// Back-end selectors.

TEST(Selectors, CreateTheBackendOfEachValue) {
  // Only cryOpenSSL gets its own class here. Every other value, including the out-of-range 9,
  // leaves the base class in place.
  TDFeSSL ssl;
  const struct {
    TSSLCryptLib lib;
    const char* cls;
  } crypt[] = {{cryOpenSSL, "TDFeOpenSSL"},
               {cryCapicom, "TDFeSSLCryptClass"},
               {cryWinCrypt, "TDFeSSLCryptClass"},
               {static_cast<TSSLCryptLib>(9), "TDFeSSLCryptClass"},
               {cryNone, "TDFeSSLCryptClass"}};
  for (const auto& row : crypt) {
    ssl.SetSSLCryptLib(row.lib);
    EXPECT_EQ(ssl.SSLCryptLib(), row.lib);
    EXPECT_EQ(ssl.SSLCryptClass().ClassName(), row.cls) << row.lib;
  }
  // Only xsLibXml2 gets its own signer class. The MSXML values and xsNone keep the base class.
  const struct {
    TSSLXmlSignLib lib;
    const char* cls;
  } sign[] = {{xsLibXml2, "TDFeSSLXmlSignLibXml2"},
              {xsMsXml, "TDFeSSLXmlSignClass"},
              {xsMsXmlCapicom, "TDFeSSLXmlSignClass"},
              {xsNone, "TDFeSSLXmlSignClass"}};
  for (const auto& row : sign) {
    ssl.SetSSLXmlSignLib(row.lib);
    EXPECT_EQ(ssl.SSLXmlSignLib(), row.lib);
    EXPECT_EQ(ssl.SSLXmlSignClass().ClassName(), row.cls) << row.lib;
  }
  // Each of these four HTTP values must replace the base class. Which class it is, is not pinned.
  for (const TSSLHttpLib lib : {httpWinINet, httpWinHttp, httpOpenSSL, httpIndy}) {
    ssl.SetSSLHttpLib(lib);
    EXPECT_EQ(ssl.SSLHttpLib(), lib);
    EXPECT_NE(ssl.SSLHttpClass().ClassName(), "TDFeSSLHttpClass") << lib;
  }
  ssl.SetSSLHttpLib(httpNone);
  EXPECT_EQ(ssl.SSLHttpClass().ClassName(), "TDFeSSLHttpClass");
}

// Writing the value already selected must not rebuild the back-end. The object addresses taken
// before and after are compared.
TEST(Selectors, WritingTheCurrentValueKeepsTheBackendObject) {
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetSSLHttpLib(httpOpenSSL);
  ssl.SetSSLXmlSignLib(xsLibXml2);
  const void* crypt = &ssl.SSLCryptClass();
  const void* http = &ssl.SSLHttpClass();
  const void* sign = &ssl.SSLXmlSignClass();
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetSSLHttpLib(httpOpenSSL);
  ssl.SetSSLXmlSignLib(xsLibXml2);
  EXPECT_EQ(&ssl.SSLCryptClass(), crypt);
  EXPECT_EQ(&ssl.SSLHttpClass(), http);
  EXPECT_EQ(&ssl.SSLXmlSignClass(), sign);
}

// xsXmlSec throws, and both the selector and the signer object stay as they were. FAIL is reached
// only if no exception was thrown.
TEST(Selectors, XmlSecIsRefusedAndTheSignerStays) {
  TDFeSSL ssl;
  ssl.SetSSLXmlSignLib(xsLibXml2);
  const void* before = &ssl.SSLXmlSignClass();
  try {
    ssl.SetSSLXmlSignLib(xsXmlSec);
    FAIL();
  } catch (const EFiscalDFeException& e) {
    EXPECT_STREQ(e.what(), "Suporte a \"xsXmlSec\" foi desativado nesta compilação");
  }
  EXPECT_EQ(ssl.SSLXmlSignLib(), xsLibXml2);
  EXPECT_EQ(&ssl.SSLXmlSignClass(), before);
}

// Pins the integer value of enumerators, so reordering or inserting an enumerator makes this test
// fail.
TEST(Selectors, OrdinalsMatchTheSettingsFile) {
  EXPECT_EQ(static_cast<int>(libCustom), 5);
  EXPECT_EQ(static_cast<int>(cryWinCrypt), 3);
  EXPECT_EQ(static_cast<int>(httpIndy), 4);
  EXPECT_EQ(static_cast<int>(xsLibXml2), 4);
  EXPECT_EQ(static_cast<int>(LT_TLSv1_2), 5);
  EXPECT_EQ(static_cast<int>(LT_SSHv2), 7);
  EXPECT_EQ(static_cast<int>(dgstSHA256), 6);
  EXPECT_EQ(static_cast<int>(outBinary), 2);
  EXPECT_EQ(static_cast<int>(slSmartCard), 4);
  EXPECT_EQ(static_cast<int>(tpcA3), 2);
}

}  // namespace
}  // namespace fiscal
