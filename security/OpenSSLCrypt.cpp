/*
 * Loads A1 certificates from PKCS#12 data held by the facade, reads their facts (serial,
 * thumbprint, names, CNPJ or CPF, expiry, DER) into the base class's certificate data, and
 * digests, signs or verifies streams with them. CarregarCertificadoDeDadosPFX parses the data into
 * a Keys holder that owns the certificate, its chain and the private key. ReadFacts, CalcHash,
 * ValidarHash and ExportClientCertificate all read that holder, and signing and exporting load the
 * certificate through the base class when none is held. Paths that can leave entries in OpenSSL's
 * error queue clear it, so one failure's detail does not show up in a later text.
 */
#include "security/OpenSSLCrypt.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "messages/Exceptions.h"
#include "messages/TextFunctions.h"
#include "security/CHandles.h"
#include "security/DFeSSL.h"
#include "security/Texts.h"

namespace fiscal {

namespace st = security_texts;

namespace {

using handles::BioPtr;
using handles::MdCtxPtr;
using handles::P8Ptr;
using handles::PKeyPtr;
using handles::X509Ptr;
using PKCS12Ptr = handles::Owned<PKCS12, PKCS12_free>;
using MdPtr = handles::Owned<EVP_MD, EVP_MD_free>;
using GenNamesPtr = handles::Owned<GENERAL_NAMES, GENERAL_NAMES_free>;
using AsnObjPtr = handles::Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using BnPtr = handles::Owned<BIGNUM, BN_free>;

// Owns a buffer OpenSSL allocated and frees it with OPENSSL_free when the holder leaves scope, on
// every return path.
struct OpenSslString {
  char* p = nullptr;
  ~OpenSslString() { OPENSSL_free(p); }
};

// RC2-40 and 3DES PKCS#12 files need the legacy provider; loading it by hand switches off the
// automatic loading of the default one, so both are loaded, once per process, and unloaded at
// exit (before OpenSSL's own clean-up, which was registered earlier).
bool LoadProviders() {
  using ProviderPtr = handles::Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload>;
  // A function-local static: C++ constructs it once, thread-safely, and its destructor unloads
  // both providers at exit.
  struct Providers {
    ProviderPtr def{OSSL_PROVIDER_load(nullptr, "default")};
    ProviderPtr legacy{OSSL_PROVIDER_load(nullptr, "legacy")};  // modern files load without it
  };
  static const Providers providers;
  // A failed legacy load leaves entries in the error queue; they are dropped so a later, unrelated
  // failure does not report them.
  ERR_clear_error();
  // Only the default provider is required; a missing legacy provider still reports success.
  return providers.def != nullptr;
}

// One-line distinguished name in certificate order, components joined by ", ", UTF-8.
std::string OneLineName(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || name == nullptr) return {};
  // XN_FLAG_FN_SN writes field names in short form (CN, O, OU) and ASN1_STRFLGS_ESC_CTRL escapes
  // control characters in values; a null name or a failed print gives an empty string, not an
  // exception.
  const unsigned long flags =
      XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_ESC_CTRL;
  if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) return {};
  char* data = nullptr;
  // The memory BIO keeps ownership of data; the bytes are copied into the string before bio frees
  // them.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string SerialHex(const X509* cert) {
  // The serial goes through a BIGNUM so BN_bn2hex can write it as hexadecimal text; a serial that
  // cannot be converted gives an empty string.
  BnPtr bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  if (!bn) return {};
  OpenSslString hex{BN_bn2hex(bn.get())};
  return hex.p != nullptr ? std::string(hex.p) : std::string();
}

std::string Thumbprint(const X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // SHA-1 over the certificate's DER encoding gives 20 bytes, which HexUpper turns into the
  // thumbprint text; a failed digest gives an empty string.
  if (X509_digest(cert, EVP_sha1(), md, &size) != 1) return {};
  return HexUpper(std::string_view(reinterpret_cast<const char*>(md), size));
}

std::string DerOf(const X509* cert) {
  unsigned char* der = nullptr;
  // With a null output pointer i2d_X509 allocates the buffer itself; it is copied into the string
  // and then released with OPENSSL_free.
  const int size = i2d_X509(cert, &der);
  if (size <= 0) return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return out;
}

// Text content of the value of an ICP-Brasil other-name (an OCTET STRING, sometimes a string type).
std::string OtherNameText(const ASN1_TYPE* value) {
  if (value == nullptr) return {};
  // Only these string-like ASN.1 types carry bytes to read; any other type yields an empty text,
  // which then fails the caller's digit check.
  switch (value->type) {
    case V_ASN1_OCTET_STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING: {
      const ASN1_STRING* s = value->value.asn1_string;
      return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                         static_cast<std::size_t>(ASN1_STRING_length(s)));
    }
    default:
      return {};
  }
}

bool AllDigits(std::string_view text) {
  // Empty text is rejected, so an other-name too short to hold a number never counts as one.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The holder's number from the subjectAltName other-names: 2.16.76.1.3.3 holds the company's
// CNPJ; 2.16.76.1.3.1 holds a person's birth date (8 characters) followed by the CPF. The values
// are raw bytes of the certificate: a number that is not all digits is nobody's number.
std::string CNPJFromExtensions(const X509* cert) {
  GenNamesPtr names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names) return {};
  // The OIDs are built as ASN1_OBJECTs because type_id is compared with OBJ_cmp, not as text.
  AsnObjPtr oidCnpj(OBJ_txt2obj("2.16.76.1.3.3", 1));
  AsnObjPtr oidPessoa(OBJ_txt2obj("2.16.76.1.3.1", 1));
  std::string cpf;
  // A valid CNPJ returns at once wherever it appears; a CPF is only remembered, so it is the
  // answer only when no valid CNPJ is found anywhere in the list.
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names.get(), i);
    if (gn->type != GEN_OTHERNAME) continue;
    const OTHERNAME* on = gn->d.otherName;
    const std::string text = OtherNameText(on->value);
    if (OBJ_cmp(on->type_id, oidCnpj.get()) == 0) {
      // Trimmed, then cut to 14 characters: "12345678000199 " gives "12345678000199"; a
      // non-numeric value fails AllDigits and the search goes on.
      const std::string cnpj(Trim(text).substr(0, 14));
      if (AllDigits(cnpj)) return cnpj;
    } else if (OBJ_cmp(on->type_id, oidPessoa.get()) == 0 && cpf.empty() && text.size() > 8) {
      // Characters 8 to 18: for "01021980" followed by "12345678901" the CPF is "12345678901"; a
      // shorter text gives fewer characters.
      const std::string numero = text.substr(8, 11);
      if (AllDigits(numero)) cpf = numero;
    }
  }
  return cpf;
}

TDateTime NotAfterLocal(const X509* cert) {
  std::tm tm{};
  // Two-digit (UTCTime) years are read as 1950-2049, which covers every certificate in use.
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1) return {};
  return TDateTime::FromUnixLocal(static_cast<long long>(timegm(&tm)));
}

MdPtr FetchDigest(TSSLDgst digest) {
  const std::string name = DigestName(digest);
  MdPtr md(EVP_MD_fetch(nullptr, name.c_str(), nullptr));
  // EVP_MD_fetch returns null for a name no loaded provider offers; the queue is cleared and the
  // digest's name goes into the text.
  if (!md) {
    ERR_clear_error();
    throw EFiscalDFeException(std::string(st::kErroCarregarDigest) + name);
  }
  return md;
}

// The OpenSSL error queue as one line, for texts that have room for the library's detail.
std::string OpenSslErrors() {
  std::string out;
  // Each code is popped, so the queue is empty afterwards; every entry is written into a 256-byte
  // buffer, which cuts a longer text, and entries are joined with "; ".
  while (const unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

void ReadStream(std::istream& in,
                const std::function<void(const unsigned char*, std::size_t)>& fn) {
  // Clearing the eof and fail flags before seeking lets a stream already read to its end be read
  // again from the start.
  in.clear();
  in.seekg(0, std::ios::beg);
  std::vector<char> block(32768);
  // Reads 32 KiB blocks: a 70000-byte stream gives calls with 32768, 32768 and 4464 bytes; the
  // short last read sets failbit, which ends the loop after gcount is used.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize n = in.gcount();
    if (n > 0)
      fn(reinterpret_cast<const unsigned char*>(block.data()), static_cast<std::size_t>(n));
  }
}

}  // namespace

// Each handle frees its OpenSSL object when Keys is destroyed, so resetting FKeys releases the key
// and the certificates together.
struct TDFeOpenSSL::Keys {
  X509Ptr cert;
  PKeyPtr key;
  std::vector<X509Ptr> chain;
};

// Factory through which the facade gets this back-end behind the base-class interface.
std::unique_ptr<TDFeSSLCryptClass> CreateCryptOpenSSL(TDFeSSL& ssl) {
  return std::make_unique<TDFeOpenSSL>(ssl);
}

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL& AOwner) : TDFeSSLCryptClass(AOwner) {}

// Inside the destructor the virtual call resolves to this class's version, which releases the keys
// and then clears the base facts.
TDFeOpenSSL::~TDFeOpenSSL() { DescarregarCertificado(); }

void TDFeOpenSSL::ReleaseKeys() { FKeys.reset(); }

// The base clears the certificate facts and list; the keys go as well, so no key outlives the
// facts read from it.
void TDFeOpenSSL::Clear() {
  TDFeSSLCryptClass::Clear();
  ReleaseKeys();
}

void TDFeOpenSSL::DescarregarCertificado() {
  ReleaseKeys();
  TDFeSSLCryptClass::DescarregarCertificado();
}

std::string TDFeOpenSSL::Versao() {
  // A failed provider load is returned as text rather than thrown, since this only answers which
  // library is in use.
  if (!LoadProviders()) return std::string(st::kErroBibliotecasOpenSSL);
  return OpenSSL_version(OPENSSL_VERSION);
}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX() {
  // Keys are dropped first, so a parse that fails below leaves no earlier certificate behind.
  ReleaseKeys();
  if (!LoadProviders()) throw EFiscalDFeException(std::string(st::kErroBibliotecasOpenSSL));

  const std::string data = GetCertPFXData();
  // The BIO reads data in place, so data must outlive bio and p12; it does, both being locals
  // declared after it.
  BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  // A null BIO, or bytes that are not PKCS#12, give a null p12, which ends in the password text
  // below.
  PKCS12Ptr p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);

  auto keys = std::make_unique<Keys>();
  bool ok = false;
  if (p12) {
    // The password is copied into a local so that copy can be wiped right after PKCS12_parse,
    // whether it succeeded or not.
    std::string senha = FpDFeSSL.Senha();
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    ok = PKCS12_parse(p12.get(), senha.c_str(), &key, &cert, &ca) == 1;
    SecureWipe(senha.data(), senha.size());
    // PKCS12_parse gives the caller ownership of the key, the certificate and the chain entries;
    // each goes straight into a handle.
    keys->key.reset(key);
    keys->cert.reset(cert);
    for (int i = 0; ca != nullptr && i < sk_X509_num(ca); ++i)
      keys->chain.emplace_back(sk_X509_value(ca, i));
    // Frees only the stack itself; its certificates are now owned by chain.
    sk_X509_free(ca);
  }
  // Whatever went wrong (not PKCS#12, wrong password), the queue is not shown: its detail may
  // name the password-based step, never the password, but the operator's text stays the same.
  ERR_clear_error();
  // Data that holds a key but no certificate gets the same text as a wrong password.
  if (!ok || !keys->cert) throw EFiscalDFeException(std::string(st::kSenhaErrada));

  // FKeys is set only after full success, and ReadFacts reads through it.
  FKeys = std::move(keys);
  ReadFacts();
}

void TDFeOpenSSL::ReadFacts() {
  const X509* cert = FKeys->cert.get();
  TDadosCertificado& d = FpDadosCertificado;
  d.SetNumeroSerie(SerialHex(cert));
  d.SetThumbPrint(Thumbprint(cert));
  d.SetSubjectName(OneLineName(X509_get_subject_name(cert)));
  d.SetIssuerName(OneLineName(X509_get_issuer_name(cert)));
  // A CNPJ the facts already hold is kept; the extensions fill it only while it is empty, possibly
  // with a CPF.
  if (d.CNPJ().empty()) d.SetCNPJ(CNPJFromExtensions(cert));
  d.SetDataVenc(NotAfterLocal(cert));
  d.SetDERBase64(EncodeBase64(DerOf(cert)));
  d.SetTipo(tpcA1);
}

std::string TDFeOpenSSL::CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) {
  // Fetched first, so an unknown digest fails with its own text even when no certificate is
  // loaded.
  MdPtr md = FetchDigest(Digest);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx) throw EFiscalDFeException(std::string(st::kErroBibliotecasOpenSSL));

  // A plain digest returns the raw digest bytes, for example 32 bytes for SHA-256, not hex text.
  if (!Assina) {
    bool ok = EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) == 1;
    ReadStream(AStream, [&](const unsigned char* p, std::size_t n) {
      // Once a step fails, ok stays false and the later calls are skipped, though the stream is
      // still read to its end.
      ok = ok && EVP_DigestUpdate(ctx.get(), p, n) == 1;
    });
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ok = ok && EVP_DigestFinal_ex(ctx.get(), out, &size) == 1;
    if (!ok) throw EFiscalDFeException(std::string(st::kErroCarregarDigest) + DigestName(Digest));
    return std::string(reinterpret_cast<char*>(out), size);
  }

  // A certificate from CarregarCertificadoPublico has no key, so signing reloads from the facade's
  // sources; when those give no key either, the no-private-key exception follows.
  if (!FKeys || !FKeys->key) CarregarCertificado();
  if (!FKeys || !FKeys->key)
    throw EFiscalDFeExceptionNoPrivateKey(std::string(st::kCertificadoSemChavePrivada));
  // RSA keys sign with PKCS#1 v1.5 padding, OpenSSL's default for them.
  bool ok = EVP_DigestSignInit(ctx.get(), nullptr, md.get(), nullptr, FKeys->key.get()) == 1;
  ReadStream(AStream, [&](const unsigned char* p, std::size_t n) {
    ok = ok && EVP_DigestSignUpdate(ctx.get(), p, n) == 1;
  });
  std::size_t size = 0;
  // With a null buffer the first call only reports the maximum signature size; the second writes
  // the signature and sets size to its real length, which resize applies.
  ok = ok && EVP_DigestSignFinal(ctx.get(), nullptr, &size) == 1;
  std::string sig(size, '\0');
  ok = ok &&
       EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size) == 1;
  // Unlike the PFX load, this text carries the error queue's detail after the fixed signing
  // message.
  if (!ok) throw EFiscalDFeException(std::string(st::kErroAssinarHash) + OpenSslErrors());
  sig.resize(size);
  return sig;
}

bool TDFeOpenSSL::ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                              bool Assinado) {
  if (!Assinado) {
    // The digest is recomputed and compared; sizes are checked first, and CRYPTO_memcmp takes the
    // same time wherever the bytes differ.
    const std::string digest = CalcHash(AStream, Digest, false);
    return digest.size() == Hash.size() &&
           CRYPTO_memcmp(digest.data(), Hash.data(), digest.size()) == 0;
  }
  MdPtr md = FetchDigest(Digest);
  // Verification uses only the certificate's public key, so a certificate loaded by
  // CarregarCertificadoPublico is enough.
  CarregarCertificadoSeNecessario();
  EVP_PKEY* pub = X509_get0_pubkey(FKeys->cert.get());
  MdCtxPtr ctx(EVP_MD_CTX_new());
  bool ok = ctx && pub && EVP_DigestVerifyInit(ctx.get(), nullptr, md.get(), nullptr, pub) == 1;
  ReadStream(AStream, [&](const unsigned char* p, std::size_t n) {
    ok = ok && EVP_DigestVerifyUpdate(ctx.get(), p, n) == 1;
  });
  ok = ok && EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(Hash.data()),
                                   Hash.size()) == 1;
  // A signature that does not match leaves entries in the queue; they are cleared because a
  // mismatch is answered with false, not an exception.
  ERR_clear_error();
  return ok;
}

bool TDFeOpenSSL::CarregarCertificadoPublico(const std::string& DER64) {
  // The certificate in use, with its key, is unloaded first, so on failure nothing stays loaded.
  DescarregarCertificado();
  const std::string der = DecodeBase64(DER64);
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // Empty or undecodable Base64 gives no bytes and skips d2i_X509; d2i_X509 advances p past the
  // bytes it reads.
  X509Ptr cert(der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!cert) return false;
  FKeys = std::make_unique<Keys>();
  FKeys->cert = std::move(cert);
  ReadFacts();
  // Marked as read, so CarregarCertificadoSeNecessario does not replace it with a PFX source.
  FpCertificadoLido = true;
  return true;
}

TClientCertificate TDFeOpenSSL::ExportClientCertificate() {
  CarregarCertificadoSeNecessario();
  if (!FKeys || !FKeys->key)
    throw EFiscalDFeExceptionNoPrivateKey(std::string(st::kCertificadoSemChavePrivada));

  TClientCertificate out;
  const std::string der = DerOf(FKeys->cert.get());
  out.CertificateDER.assign(der.begin(), der.end());
  // The chain keeps the order in which PKCS12_parse returned it.
  for (const auto& c : FKeys->chain) {
    const std::string cder = DerOf(c.get());
    out.ChainDER.emplace_back(cder.begin(), cder.end());
  }
  // The key is exported as unencrypted PKCS#8 DER; OPENSSL_clear_free wipes the temporary buffer
  // before freeing it.
  P8Ptr p8(EVP_PKEY2PKCS8(FKeys->key.get()));
  unsigned char* buf = nullptr;
  const int size = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &buf) : -1;
  if (size <= 0) {
    ERR_clear_error();
    throw EFiscalDFeExceptionNoPrivateKey(std::string(st::kCertificadoSemChavePrivada));
  }
  out.PrivateKeyPKCS8DER.assign(buf, buf + size);
  OPENSSL_clear_free(buf, static_cast<std::size_t>(size));
  return out;
}

}  // namespace fiscal
