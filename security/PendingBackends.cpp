// Stand-in until the HTTP back-ends define their factory: the base object, which makes no
// exchange.
#include "security/DFeSSL.h"

namespace fiscal {

std::unique_ptr<TDFeSSLHttpClass> CreateHttpBackend(TDFeSSL& ssl, TSSLHttpLib) {
  return std::make_unique<TDFeSSLHttpClass>(ssl);
}

}  // namespace fiscal
