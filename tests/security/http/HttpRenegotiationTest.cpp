// What the authority's IIS hosts need of every selector: TLS 1.2 with a CBC suite, and the client
// certificate given when the server asks for it by renegotiation after the request.
#include <gtest/gtest.h>

#include "tests/security/http/HttpFixture.h"
#include "tests/security/http/RenegotiatingServer.h"

namespace fiscal::httptest {
namespace {

using IisLikeServer = FacadeTest<TSSLHttpLib>;

TEST_P(IisLikeServer, GetsTheClientCertificateThroughRenegotiationOverCbc) {
  RenegotiatingServer server;
  ConfigureFacade(ssl_, GetParam());
  std::string answer;
  try {
    answer = ssl_.Enviar("<a/>", server.Url(), kSoapAction);
  } catch (const EFiscalDFeException& e) {
    FAIL() << e.what() << "\nserver: " << server.LastError();
  }
  EXPECT_NE(answer.find("renegotiated: yes"), std::string::npos) << answer;
  EXPECT_NE(answer.find("cipher: ECDHE-RSA-AES"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("GCM"), std::string::npos) << answer;
  EXPECT_NE(answer.find("client: /"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("client: \n"), std::string::npos) << answer;
  // Some authorities want the whole chain of the client certificate: the test PKCS#12 file
  // carries its CA, which goes along.
  EXPECT_NE(answer.find("chain: 1\n"), std::string::npos) << answer;
}

INSTANTIATE_TEST_SUITE_P(AllSelectors, IisLikeServer,
                         ::testing::Values(httpWinINet, httpWinHttp, httpOpenSSL, httpIndy),
                         [](const auto& info) { return SelectorName(info.param); });

}  // namespace
}  // namespace fiscal::httptest
