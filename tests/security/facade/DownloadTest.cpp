// The certificate download road (URLPFX): when a local copy is kept and when it is replaced, and
// the failures, against a plain HTTP server on 127.0.0.1 serving the test PKI's files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "messages/Exceptions.h"
#include "security/DFeSSL.h"
#include "tests/security/facade/DelayedHttpServer.h"
#include "tests/security/facade/FacadeTestSupport.h"
#include "tests/support/TempDir.h"

namespace fiscal {
namespace {

using securitytest::ErrorOf;
using securitytest::kPki;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using securitytest::DelayedHttpServer;
using testsupport::ReadFileBytes;

// Each test selects the OpenSSL crypto and HTTP backends and reads the test PKI password;
// Configure then sets the local PFX path and the download URL.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLHttpLib(httpOpenSSL);
    ssl.SetSenha(ReadFileBytes(kPki / "pfx-password.txt"));
  }
  // A local copy written yesterday, so that only its expiry decides.
  fs::path CopyWrittenYesterday(const char* pkiFile) {
    const fs::path copy = dir / "certificado.pfx";
    fs::copy_file(kPki / pkiFile, copy, fs::copy_options::overwrite_existing);
    // The write time is moved back 24 hours from now.
    fs::last_write_time(copy, fs::file_time_type::clock::now() - 24h);
    return copy;
  }
  void Configure(const fs::path& path, const std::string& url) {
    ssl.SetArquivoPFX(path.string());
    ssl.SetURLPFX(url);
  }
  TDFeSSL ssl;
  testsupport::TempDir dir;
};

TEST_F(DownloadTest, WithoutLocalCopyTheDownloadIsLoadedAndSaved) {
  // The server answers with the PFX file's raw bytes as its body and no delay.
  DelayedHttpServer server(0ms, ReadFileBytes(kPki / "client.pfx"));
  const fs::path path = dir / "certificado.pfx";
  Configure(path, server.Url());
  // At this path no file exists yet, so asking for a certificate fact makes the facade fetch it.
  // The checks that follow show there was one request, that the saved file matches the served
  // bytes, and that the HTTP certificate flag is set.
  EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(kPki / "client.pfx"));
  EXPECT_TRUE(ssl.UseCertificateHTTP());
}

TEST_F(DownloadTest, LocalCopyFarFromExpiryIsUsed) {
  // If this body were ever requested, loading would fail; zero requests shows the day-old local
  // copy was used.
  DelayedHttpServer server(0ms, "não deve ser pedido");
  Configure(CopyWrittenYesterday("client.pfx"), server.Url());
  EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
  EXPECT_EQ(server.Requests(), 0);
}

TEST_F(DownloadTest, ExpiredCopyWrittenTodayIsNotDownloadedAgain) {
  DelayedHttpServer server(0ms, ReadFileBytes(kPki / "client.pfx"));
  const fs::path copy = dir / "certificado.pfx";
  // Unlike CopyWrittenYesterday, this copy's write time is not backdated. That is the only
  // difference from the replacement test below.
  fs::copy_file(kPki / "client-expired.pfx", copy);
  Configure(copy, server.Url());
  ssl.CarregarCertificado();
  EXPECT_EQ(server.Requests(), 0);
  // An expiry date in the past confirms the expired local copy was the one loaded.
  EXPECT_LT(ssl.CertDataVenc(), TDateTime::Now());
}

TEST_F(DownloadTest, ExpiredCopyIsReplacedByTheDownload) {
  const std::string fresh = ReadFileBytes(kPki / "client.pfx");
  DelayedHttpServer server(0ms, fresh);
  const fs::path copy = CopyWrittenYesterday("client-expired.pfx");
  Configure(copy, server.Url());
  ssl.CarregarCertificado();
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_GT(ssl.CertDataVenc(), TDateTime::Now());
  EXPECT_EQ(ReadFileBytes(copy), fresh);
}

struct FailureCase {
  const char* name;
  const char* servedFile;  // from the test PKI; empty serves `body`
  const char* body;
  int status;
  const char* expected;  // "%s" is the URL
};

class DownloadFailureTest : public DownloadTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, EndsInTheSystemsTextAndKeepsTheLocalCopy) {
  const auto& c = GetParam();
  const std::string body = *c.servedFile ? ReadFileBytes(kPki / c.servedFile) : c.body;
  DelayedHttpServer server(0ms, body, c.status);
  const fs::path copy = CopyWrittenYesterday("client-expired.pfx");
  Configure(copy, server.Url());
  std::string expected = c.expected;
  // Every row's expected text holds one "%s", replaced by the server's URL, which carries its
  // kernel-chosen port.
  expected.replace(expected.find("%s"), 2, server.Url());
  EXPECT_EQ(ErrorOf([&] { ssl.CarregarCertificado(); }), expected);
  // After each failure no certificate is loaded, the yesterday copy is byte-for-byte unchanged,
  // and the HTTP certificate flag stays set.
  EXPECT_FALSE(ssl.CertificadoLido());
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(kPki / "client-expired.pfx"));
  EXPECT_TRUE(ssl.UseCertificateHTTP());
}

// The rows cover an HTTP error status, an empty body, a body that is not PKCS#12, and a valid PFX
// whose holder (client-cpf.pfx) differs from the current CNPJ. Each test is named after its row's
// name.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadFailureTest,
    ::testing::Values(FailureCase{"NotFound", "", "sem certificado", 404,
                                  "Http erro 404, baixando Certificado de %s"},
                      FailureCase{"EmptyBody", "", "", 200, "Certificado obtido de %s é inválido"},
                      FailureCase{"NotPkcs12", "", "<html>não é um certificado</html>", 200,
                                  "Certificado obtido de %s é inválido"},
                      FailureCase{"AnotherHolder", "client-cpf.pfx", "", 200,
                                  "CNPJ do Certificado obtido de %s é diferente do CNPJ atual"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fiscal
