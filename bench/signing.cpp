// Signing one voiding request in-process: the system's libxml2 signer through the facade against
// the xmlsec library (OpenSSL crypto) with the same PKCS#12 key and the same Signature template.
// Both measure parse, sign and serialise of the whole message; the key is loaded once, outside
// the timing.
//
//   cmake --build build --target bench_signing && build/bin/bench_signing
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "security/DFeSSL.h"
#include "security/SignatureTemplate.h"
#include "tests/security/signature/SigningFixtures.h"

namespace {

using namespace fiscal;
using signingfixtures::VoidingRequest;

const std::string kPki = INUT_TEST_PKI_DIR;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + " (build the test_pki target first)");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_SignLibXml2Signer(benchmark::State& state) {
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetSSLXmlSignLib(xsLibXml2);
  ssl.SetArquivoPFX(kPki + "/client.pfx");
  ssl.SetSenha(ReadFile(kPki + "/pfx-password.txt"));
  ssl.CarregarCertificado();
  const std::string request = VoidingRequest();
  for (auto _ : state) {
    std::string signedXml = ssl.Assinar(request, "inutNFe", "infInut");
    benchmark::DoNotOptimize(signedXml);
  }
}
BENCHMARK(BM_SignLibXml2Signer)->Unit(benchmark::kMicrosecond);

struct DocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct DSigCtxDeleter {
  void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
struct KeyDeleter {
  void operator()(xmlSecKey* k) const { xmlSecKeyDestroy(k); }
};

class XmlSecLibrary {
 public:
  XmlSecLibrary() {
    xmlInitParser();
    if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0) {
      throw std::runtime_error("xmlsec initialisation failed");
    }
  }
  ~XmlSecLibrary() {
    xmlSecCryptoShutdown();
    xmlSecCryptoAppShutdown();
    xmlSecShutdown();
  }
};

void BM_SignXmlSecLibrary(benchmark::State& state) {
  static XmlSecLibrary library;
  const std::string password = ReadFile(kPki + "/pfx-password.txt");
  std::unique_ptr<xmlSecKey, KeyDeleter> key(
      xmlSecCryptoAppKeyLoad((kPki + "/client.pfx").c_str(), xmlSecKeyDataFormatPkcs12,
                             password.c_str(), nullptr, nullptr));
  if (!key) {
    state.SkipWithError("xmlsec could not load the PKCS#12 key");
    return;
  }
  // The same template the system's signer inserts, with the certificate placeholder.
  std::string request = VoidingRequest();
  const std::string uri = ExtractSignatureUri(request, "inutNFe", "");
  request.insert(request.rfind("</inutNFe>"), BuildSignatureTemplate(uri, true, "", dgstSHA1));

  for (auto _ : state) {
    std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlReadMemory(request.data(), static_cast<int>(request.size()), nullptr, nullptr, 0));
    xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNode* inf =
        xmlSecFindChild(root, BAD_CAST "infInut", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
    xmlAttr* id = xmlHasProp(inf, BAD_CAST "Id");
    xmlChar* idValue = xmlNodeListGetString(doc.get(), id->children, 1);
    xmlAddID(nullptr, doc.get(), idValue, id);
    xmlFree(idValue);
    xmlNode* signature = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);

    // The loaded key is lent to the context and taken back before it is destroyed, so neither
    // side pays for copying the key per signature.
    std::unique_ptr<xmlSecDSigCtx, DSigCtxDeleter> ctx(xmlSecDSigCtxCreate(nullptr));
    ctx->signKey = key.get();
    const int signedOk = xmlSecDSigCtxSign(ctx.get(), signature);
    ctx->signKey = nullptr;
    if (signedOk < 0) {
      state.SkipWithError("xmlsec signing failed");
      return;
    }
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &out, &size, "UTF-8");
    benchmark::DoNotOptimize(out);
    xmlFree(out);
  }
}
BENCHMARK(BM_SignXmlSecLibrary)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
