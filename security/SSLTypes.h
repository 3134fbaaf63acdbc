#pragma once
// Value types of the security layer: the back-end selectors (the settings file carries their
// ordinals, so every value keeps its number), the digest and hash-output choices, the facts of
// one certificate and the key-material hand-over between the certificate and HTTP back-ends.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "messages/DateTime.h"

namespace fiscal {

// Family of the three back-ends, kept by the engine configuration.
enum TSSLLib : int {
  libNone = 0,
  libOpenSSL = 1,
  libCapicom = 2,
  libCapicomDelphiSoap = 3,
  libWinCrypt = 4,
  libCustom = 5,
};

enum TSSLCryptLib : int { cryNone = 0, cryOpenSSL = 1, cryCapicom = 2, cryWinCrypt = 3 };

enum TSSLHttpLib : int {
  httpNone = 0,
  httpWinINet = 1,
  httpWinHttp = 2,
  httpOpenSSL = 3,
  httpIndy = 4,
};

enum TSSLXmlSignLib : int {
  xsNone = 0,
  xsXmlSec = 1,
  xsMsXml = 2,
  xsMsXmlCapicom = 3,
  xsLibXml2 = 4,
};

// TLS version asked of the HTTP back-ends.
enum TSSLType : int {
  LT_all = 0,
  LT_SSLv2 = 1,
  LT_SSLv3 = 2,
  LT_TLSv1 = 3,
  LT_TLSv1_1 = 4,
  LT_TLSv1_2 = 5,
  LT_TLSv1_3 = 6,
  LT_SSHv2 = 7,
};

enum TSSLDgst : int {
  dgstMD2 = 0,
  dgstMD4 = 1,
  dgstMD5 = 2,
  dgstRMD160 = 3,
  dgstSHA = 4,
  dgstSHA1 = 5,
  dgstSHA256 = 6,
  dgstSHA512 = 7,
};

enum TSSLHashOutput : int { outHexa = 0, outBase64 = 1, outBinary = 2 };

enum TSSLStoreLocation : int {
  slMemory = 0,
  slLocalMachine = 1,
  slCurrentUser = 2,
  slActiveDirectory = 3,
  slSmartCard = 4,
};

// tpcA1: key in software; tpcA3: key on a hardware token or card.
enum TSSLTipoCertificado : int { tpcDesconhecido = 0, tpcA1 = 1, tpcA3 = 2 };

// Names of the values as the operator and the error texts see them ("LT_TLSv1_2", "dgstSHA256").
std::string SSLTypeName(TSSLType value);
// OpenSSL digest name of a digest choice ("md5", "sha1", "sha256", ...).
std::string DigestName(TSSLDgst value);

// Two upper-case hexadecimal digits per byte.
std::string HexUpper(std::string_view bytes);
// Base64 without line breaks.
std::string EncodeBase64(std::string_view bytes);
// Blanks and line breaks are ignored; empty when the text is not valid Base64.
std::string DecodeBase64(std::string_view text);

// Overwrites memory that held secrets, in a way the optimiser cannot drop.
void SecureWipe(void* data, std::size_t size);

// Allocator that wipes every block before giving it back, so that key material does not linger in
// freed memory after a vector grows or dies.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    SecureWipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecureBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

// The loaded certificate and its private key as the TLS layer needs them, handed over by the
// certificate back-end (TDFeSSLCryptClass::ExportClientCertificate). No library type crosses the
// layer: the certificate is DER, the key an unencrypted PKCS#8 DER (PrivateKeyInfo) that is wiped
// when the object dies. Keep the object no longer than one exchange.
struct TClientCertificate {
  std::vector<unsigned char> CertificateDER;
  // The other certificates of the PKCS#12 file (intermediate authorities), DER, in file order.
  std::vector<std::vector<unsigned char>> ChainDER;
  SecureBytes PrivateKeyPKCS8DER;
};

// Facts of one certificate. Writing SubjectName or IssuerName derives the company name, the CNPJ
// and the certification authority from the distinguished names.
class TDadosCertificado {
 public:
  const std::string& ThumbPrint() const { return FThumbPrint; }
  const std::string& Certificadora() const { return FCertificadora; }
  const std::string& CNPJ() const { return FCNPJ; }
  TDateTime DataVenc() const { return FDataVenc; }
  const std::string& IssuerName() const { return FIssuerName; }
  const std::string& NumeroSerie() const { return FNumeroSerie; }
  const std::string& RazaoSocial() const { return FRazaoSocial; }
  const std::string& SubjectName() const { return FSubjectName; }
  TSSLTipoCertificado Tipo() const { return FTipo; }
  const std::string& DERBase64() const { return FDER64base; }

  void SetThumbPrint(const std::string& v) { FThumbPrint = v; }
  void SetCertificadora(const std::string& v) { FCertificadora = v; }
  void SetCNPJ(const std::string& v) { FCNPJ = v; }
  void SetDataVenc(TDateTime v) { FDataVenc = v; }
  void SetIssuerName(const std::string& v);
  void SetNumeroSerie(const std::string& v) { FNumeroSerie = v; }
  void SetRazaoSocial(const std::string& v) { FRazaoSocial = v; }
  void SetSubjectName(const std::string& v);
  void SetTipo(TSSLTipoCertificado v) { FTipo = v; }
  void SetDERBase64(const std::string& v) { FDER64base = v; }

  void Clear();

 private:
  std::string FThumbPrint;
  std::string FCertificadora;
  std::string FCNPJ;
  TDateTime FDataVenc;
  std::string FIssuerName;
  std::string FNumeroSerie;
  std::string FRazaoSocial;
  std::string FSubjectName;
  TSSLTipoCertificado FTipo = tpcDesconhecido;
  std::string FDER64base;
};

// Owning list of certificate facts (the system store's certificates).
class TListaCertificados {
 public:
  TDadosCertificado& New();
  void Add(std::unique_ptr<TDadosCertificado> item);
  TDadosCertificado& Objects(std::size_t index) const { return *FItems.at(index); }
  std::size_t Count() const { return FItems.size(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TDadosCertificado>> FItems;
};

// XML declaration test: within the first 50 characters, lower-cased, "encoding" occurs and
// "utf-8" occurs after it.
bool IsUtf8Declared(const std::string& xml);

// Byte-wise scramble: byte i is paired with key character ((i - 1) mod key length) + 1 and, when
// the two differ, replaced by their exclusive-or. Applying it twice with the same key restores a
// value without zero bytes. An empty value or key leaves the value as it is.
std::string ScrambleWithKey(const std::string& value, const std::string& key);

}  // namespace fiscal
