/*
 * Implements the value helpers declared in the header: enum-to-name lookups, hex and Base64
 * conversion over OpenSSL's block encoders, secret wiping, the certificate-fact setters and list,
 * and two text helpers. The subject and issuer setters are the only place the derived facts are
 * recomputed, so a later change of SubjectName or IssuerName overwrites values set directly.
 */
#include "security/SSLTypes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "messages/CodeTables.h"

namespace fiscal {

// A value with no case, such as an ordinal read from settings beyond the last enumerator, falls
// out of the switch and comes back as its number, so 9 gives "9".
std::string SSLTypeName(TSSLType value) {
  switch (value) {
    case LT_all:
      return "LT_all";
    case LT_SSLv2:
      return "LT_SSLv2";
    case LT_SSLv3:
      return "LT_SSLv3";
    case LT_TLSv1:
      return "LT_TLSv1";
    case LT_TLSv1_1:
      return "LT_TLSv1_1";
    case LT_TLSv1_2:
      return "LT_TLSv1_2";
    case LT_TLSv1_3:
      return "LT_TLSv1_3";
    case LT_SSHv2:
      return "LT_SSHv2";
  }
  return std::to_string(static_cast<int>(value));
}

std::string DigestName(TSSLDgst value) {
  switch (value) {
    case dgstMD2:
      return "md2";
    case dgstMD4:
      return "md4";
    case dgstMD5:
      return "md5";
    case dgstRMD160:
      return "rmd160";
    case dgstSHA:
      return "sha";
    case dgstSHA1:
      return "sha1";
    case dgstSHA256:
      return "sha256";
    case dgstSHA512:
      return "sha512";
  }
  return std::to_string(static_cast<int>(value));
}

// Each byte's high and low nibble index the digit table, so 0x3A gives "3A" and the output is
// always twice the input length.
std::string HexUpper(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  if (bytes.empty()) return {};
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
  // NUL, hence the extra byte: 5 bytes give 4*((5+2)/3)+1 = 9, and the returned 8 drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string DecodeBase64(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
  // EVP_DecodeBlock takes only whole four-character groups, so once whitespace is removed a length
  // not divisible by 4 yields empty.
  if (clean.empty() || clean.size() % 4 != 0) return {};
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t size = static_cast<std::size_t>(n);
  // For "TQ==" the call reports 3 bytes; the two '=' checks bring it down to the one real byte.
  if (clean.back() == '=') --size;
  if (clean[clean.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

void SecureWipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

namespace {

// The holder's name: from "CN=" up to the first ":" after it, else the first ",", else the end.
std::string RazaoSocialFromSubject(const std::string& subject) {
  const auto cn = subject.find("CN=");
  if (cn == std::string::npos) return {};
  const auto start = cn + 3;
  // The first colon after CN= wins even when a comma comes earlier; without a colon the next
  // comma, then the end, closes the name.
  auto end = subject.find(':', start);
  if (end == std::string::npos) end = subject.find(',', start);
  if (end == std::string::npos) end = subject.size();
  return subject.substr(start, end - start);
}

// ICP-Brasil common names read "name:number"; the 14 characters after the colon, digits only,
// count when they form a valid CNPJ or CPF.
std::string CNPJFromSubject(const std::string& subject) {
  const auto cn = subject.find("CN=");
  if (cn == std::string::npos) return {};
  const auto colon = subject.find(':', cn + 3);
  if (colon == std::string::npos) return {};
  // colon+1 never exceeds the size, so substr does not throw; fewer than 14 characters are taken
  // when the text ends sooner, and KeepDigits drops separators, so short results reach the checks
  // and usually fail.
  std::string digits = KeepDigits(std::string_view(subject).substr(colon + 1, 14));
  if (!IsValidCNPJ(digits) && !IsValidCPF(digits)) return {};
  return digits;
}

std::string CertificadoraFromIssuer(const std::string& issuer) {
  const auto cn = issuer.find("CN=");
  if (cn == std::string::npos) return {};
  const auto start = cn + 3;
  // The name stops before "RFB" when present, else at the next comma, and is trimmed: "CN=AC
  // EXEMPLO RFB v5,O=X" gives "AC EXEMPLO".
  auto end = issuer.find("RFB", start);
  if (end == std::string::npos) end = issuer.find(',', start);
  if (end == std::string::npos) end = issuer.size();
  return std::string(Trim(std::string_view(issuer).substr(start, end - start)));
}

}  // namespace

void TDadosCertificado::SetSubjectName(const std::string& v) {
  // An equal subject returns early, so values set through SetRazaoSocial or SetCNPJ survive it; a
  // different subject overwrites both.
  if (v == FSubjectName) return;
  FSubjectName = v;
  FRazaoSocial = RazaoSocialFromSubject(v);
  FCNPJ = CNPJFromSubject(v);
}

void TDadosCertificado::SetIssuerName(const std::string& v) {
  if (v == FIssuerName) return;
  FIssuerName = v;
  FCertificadora = CertificadoraFromIssuer(v);
}

void TDadosCertificado::Clear() { *this = TDadosCertificado(); }

// Items live on the heap, so the returned reference stays valid when later calls grow the vector.
TDadosCertificado& TListaCertificados::New() {
  FItems.push_back(std::make_unique<TDadosCertificado>());
  return *FItems.back();
}

void TListaCertificados::Add(std::unique_ptr<TDadosCertificado> item) {
  if (item) FItems.push_back(std::move(item));
}

bool IsUtf8Declared(const std::string& xml) {
  std::string head = xml.substr(0, 50);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto enc = head.find("encoding");
  // A declaration beyond the first 50 characters, or "utf8" without the hyphen, counts as not
  // UTF-8.
  return enc != std::string::npos && head.find("utf-8", enc) != std::string::npos;
}

std::string ScrambleWithKey(const std::string& value, const std::string& key) {
  if (value.empty() || key.empty()) return value;
  std::string out = value;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char k = key[i % key.size()];
    // A byte equal to its key character is kept, as XOR would make it zero; with key "ab" the byte
    // at index 2 pairs with 'a' again.
    if (out[i] != k) out[i] = static_cast<char>(out[i] ^ k);
  }
  return out;
}

}  // namespace fiscal
