// The OpenSSL certificate back-end over arbitrary PKCS#12 bytes: every input ends either with a
// certificate loaded and its facts readable, or with one of the back-end's own errors; nothing
// may crash, leak or stay half loaded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "messages/Exceptions.h"
#include "messages/Win1252.h"
#include "security/DFeSSL.h"
#include "security/Texts.h"

using namespace fiscal;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsUtf8(const std::string& s) { return SanitizeUtf8(s) == s; }

// The texts a load from in-memory data may end with.
bool IsLoadError(std::string_view text) {
  return text == security_texts::kSenhaErrada || text == security_texts::kSemFonteCertificado ||
         text == security_texts::kErroBibliotecasOpenSSL;
}

// Loads with the password given; true when a certificate was loaded.
bool Load(TDFeSSL& ssl, const std::string& senha) {
  ssl.SetSenha(senha);
  try {
    ssl.CarregarCertificado();
  } catch (const EFiscalDFeException& e) {
    Check(IsLoadError(e.what()));
    Check(!ssl.CertificadoLido());
    Check(ssl.DadosCertificado().NumeroSerie().empty());
    return false;
  }
  return true;
}

void ReadFacts(TDFeSSL& ssl) {
  Check(ssl.CertificadoLido());
  Check(!ssl.DadosCertificado().DERBase64().empty());
  Check(ssl.CertTipo() == tpcA1);
  (void)ssl.CertDataVenc();
  for (const std::string& fact :
       {ssl.CertNumeroSerie(), ssl.CertCertificadora(), ssl.CertIssuerName(), ssl.CertSubjectName(),
        ssl.CertRazaoSocial(), ssl.CertCNPJ()})
    Check(IsUtf8(fact));
  Check(ssl.CertCNPJ().size() <= 14);
  // Reading the facts never reloads or unloads.
  Check(ssl.CertificadoLido());
  try {
    const TClientCertificate client = ssl.SSLCryptClass().ExportClientCertificate();
    Check(!client.CertificateDER.empty() && !client.PrivateKeyPKCS8DER.empty());
  } catch (const EFiscalDFeExceptionNoPrivateKey& e) {
    Check(e.what() == security_texts::kCertificadoSemChavePrivada);
  }
}

// One facade for the whole run, as a program keeps one; each input replaces its data.
TDFeSSL& Facade() {
  static TDFeSSL ssl;
  static const bool selected = (ssl.SetSSLCryptLib(cryOpenSSL), true);
  (void)selected;
  return ssl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDFeSSL& ssl = Facade();
  ssl.SetDadosPFX(std::string(reinterpret_cast<const char*>(data), size));
  // The fixed password first; files without a MAC open only with an empty one.
  if (Load(ssl, "fuzz-pfx") || Load(ssl, "")) ReadFacts(ssl);
  ssl.DescarregarCertificado();
  Check(!ssl.CertificadoLido());
  return 0;
}
