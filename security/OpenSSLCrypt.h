#pragma once
// TDFeOpenSSL: certificate back-end on OpenSSL 3 for PKCS#12 data (A1 certificates). A file goes
// through the base class's file road first; a serial number of the system store is refused.
// Files encrypted with RC2-40/3DES, as many authorities still issue them, are read through
// OpenSSL's legacy provider.
#include <memory>
#include <string>

#include "security/SSLClasses.h"

namespace fiscal {

class TDFeOpenSSL : public TDFeSSLCryptClass {
 public:
  explicit TDFeOpenSSL(TDFeSSL& AOwner);
  ~TDFeOpenSSL() override;

  std::string ClassName() const override { return "TDFeOpenSSL"; }

  // Parses the facade's DadosPFX with its password and reads every fact of the certificate.
  void CarregarCertificadoDeDadosPFX() override;
  void Clear() override;
  std::string Versao() override;
  std::string CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) override;
  bool ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                   bool Assinado) override;
  void DescarregarCertificado() override;
  bool CarregarCertificadoPublico(const std::string& DER64) override;
  TClientCertificate ExportClientCertificate() override;

 private:
  struct Keys;  // certificate, chain and private key, held by OpenSSL handles
  void ReleaseKeys();
  void ReadFacts();

  std::unique_ptr<Keys> FKeys;
};

}  // namespace fiscal
