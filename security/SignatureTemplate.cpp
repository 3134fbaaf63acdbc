/*
 * Builds and places the enveloped Signature as plain text, without an XML parser.
 * InsertSignatureTemplate reads the reference URI from the signed element, builds the template
 * with empty DigestValue and SignatureValue, and inserts it before the element's last closing tag;
 * a signature back-end fills the values, then AdjustSignedXml tidies the result and sets the
 * certificate. The algorithm helpers map a digest choice to the identifiers written in the
 * template and back, raising EFiscalDFeException on names they do not know.
 */
#include "security/SignatureTemplate.h"

#include <algorithm>

#include "messages/Exceptions.h"
#include "security/Texts.h"

namespace fiscal {

namespace {

constexpr std::string_view kSignatureValueTag = "<SignatureValue>";

// Only A to Z change, independent of locale, so other bytes pass through untouched.
std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// remove_if keeps the order of the bytes that stay within [from, to) and erase closes the gap;
// bytes outside the range are never touched.
void EraseAll(std::string& text, std::string_view chars, std::size_t from, std::size_t to) {
  auto first = text.begin() + static_cast<std::ptrdiff_t>(from);
  auto last = text.begin() + static_cast<std::ptrdiff_t>(to);
  auto kept = std::remove_if(first, last,
                             [chars](char c) { return chars.find(c) != std::string_view::npos; });
  text.erase(kept, last);
}

}  // namespace

std::string_view SignatureMethodFor(TSSLDgst dgst) {
  switch (dgst) {
    case dgstSHA256:
      return kRsaSha256;
    case dgstSHA512:
      return kRsaSha512;
    default:
      return kRsaSha1;
  }
}

std::string_view DigestMethodFor(TSSLDgst dgst) {
  switch (dgst) {
    case dgstSHA256:
      return kDigestSha256;
    case dgstSHA512:
      return kDigestSha512;
    default:
      return kDigestSha1;
  }
}

TSSLDgst SignatureDigest(TSSLDgst dgst) {
  return dgst == dgstSHA256 || dgst == dgstSHA512 ? dgst : dgstSHA1;
}

TSSLDgst DigestFromSignatureMethod(std::string_view algorithm) {
  std::string name;
  for (std::string_view prefix : {kXmlDsigNamespace, kXmlDsigMoreNamespace}) {
    // The first matching namespace is cut off; a name under neither prefix, or nothing after it,
    // leaves name empty.
    if (algorithm.starts_with(prefix)) {
      name = ToLowerAscii(algorithm.substr(prefix.size()));
      break;
    }
  }
  if (name.empty()) {
    throw EFiscalDFeException(std::string(security_texts::kDigestAlgorithmNaoRecuperado));
  }
  // Comparison happens after lower-casing, so "RSA-SHA256" is accepted too.
  if (name == "rsa-sha1") return dgstSHA1;
  if (name == "rsa-sha256") return dgstSHA256;
  if (name == "rsa-sha512") return dgstSHA512;
  throw EFiscalDFeException(std::string(security_texts::kDigestAlgorithmPrefixo) + name +
                            std::string(security_texts::kDigestAlgorithmNaoSuportado));
}

std::string BuildSignatureTemplate(std::string_view uri, bool withCertificate,
                                   std::string_view idSignature, TSSLDgst dgst) {
  std::string out;
  out.reserve(1024);
  auto add = [&out](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) out += part;
  };
  // No space is added before idSignature, so the caller supplies its own leading space, as in `
  // Id="Sig1"`.
  add({"<Signature xmlns=\"", kXmlDsigNamespace, "\"", idSignature, ">", "<SignedInfo>"});
  add({"<CanonicalizationMethod Algorithm=\"", kC14N10, "\" />"});
  add({"<SignatureMethod Algorithm=\"", SignatureMethodFor(dgst), "\" />"});
  // A uri of "NFe1" gives URI="#NFe1"; an empty uri gives URI="", referencing the whole document.
  add({"<Reference URI=\"", uri.empty() ? "" : "#", uri, "\">", "<Transforms>"});
  add({"<Transform Algorithm=\"", kEnvelopedSignature, "\" />"});
  add({"<Transform Algorithm=\"", kC14N10, "\" />", "</Transforms>"});
  add({"<DigestMethod Algorithm=\"", DigestMethodFor(dgst), "\" />"});
  add({"<DigestValue></DigestValue>", "</Reference>", "</SignedInfo>"});
  add({"<SignatureValue></SignatureValue>", "<KeyInfo>"});
  if (withCertificate) add({"<X509Data><X509Certificate></X509Certificate></X509Data>"});
  add({"</KeyInfo>", "</Signature>"});
  return out;
}

std::string ExtractSignatureUri(std::string_view xml, std::string_view docElement,
                                std::string_view idAttr) {
  // The name and "=" are matched with no space between them, so `Id = "x"` is not found.
  const std::string attribute = std::string(idAttr.empty() ? "Id" : idAttr) + "=";
  std::size_t start = 0;
  if (!docElement.empty()) {
    start = xml.find("<" + std::string(docElement));
    if (start == std::string_view::npos) return {};
  }
  // The search runs from the start tag to the end of the text, so when that tag lacks the
  // attribute the first later occurrence is used.
  const std::size_t name = xml.find(attribute, start);
  if (name == std::string_view::npos) return {};
  const std::size_t open = xml.find('"', name + attribute.size());
  if (open == std::string_view::npos) {
    throw EFiscalDFeException(std::string(security_texts::kUriAspasInicial));
  }
  const std::size_t close = xml.find('"', open + 1);
  if (close == std::string_view::npos) {
    throw EFiscalDFeException(std::string(security_texts::kUriAspasFinal));
  }
  return std::string(xml.substr(open + 1, close - open - 1));
}

std::string InsertSignatureTemplate(std::string_view xml, std::string_view docElement,
                                    std::string_view idSignature, std::string_view idAttr,
                                    TSSLDgst dgst) {
  // An absent start tag gives an empty URI rather than an error; only the closing tag below must
  // exist.
  const std::string uri = ExtractSignatureUri(xml, docElement, idAttr);
  const std::string closingTag = "</" + std::string(docElement) + ">";
  const std::size_t at = xml.rfind(closingTag);
  if (at == std::string_view::npos) {
    throw EFiscalDFeException(std::string(security_texts::kFinalElementoNaoEncontrado) +
                              closingTag);
  }
  std::string out(xml);
  // The template carries no X509Data; AdjustSignedXml later adds one inside KeyInfo when given a
  // certificate.
  out.insert(at, BuildSignatureTemplate(uri, false, idSignature, dgst));
  return out;
}

std::string AdjustSignedXml(std::string_view xml, std::string_view certificateBase64) {
  std::string out(xml);
  // Only the first "<?" to "?>" span is dropped, and only when UTF-8 is not declared.
  if (!IsUtf8Declared(out)) {
    const std::size_t declStart = out.find("<?");
    if (declStart != std::string::npos) {
      const std::size_t declEnd = out.find("?>", declStart);
      if (declEnd != std::string::npos) out.erase(declStart, declEnd + 2 - declStart);
    }
  }
  EraseAll(out, "\r\n", 0, out.size());

  std::size_t p = out.rfind(kSignatureValueTag);
  if (p == std::string::npos) return out;

  // open is sought from the last SignatureValue on, close is the last such closing tag in the
  // whole text, and all between them is replaced.
  auto replaceBetween = [&out, p](std::string_view openTag, std::string_view closeTag,
                                  const std::string& content) {
    const std::size_t open = out.find(openTag, p);
    const std::size_t close = out.rfind(closeTag);
    if (open == std::string::npos || close == std::string::npos || close < open + openTag.size()) {
      return false;
    }
    out.replace(open + openTag.size(), close - open - openTag.size(), content);
    return true;
  };
  if (!certificateBase64.empty()) {
    const std::string certificate =
        "<X509Certificate>" + std::string(certificateBase64) + "</X509Certificate>";
    // An existing X509Data gets exactly one certificate; otherwise the whole KeyInfo content
    // becomes a new X509Data.
    if (!replaceBetween("<X509Data>", "</X509Data>", certificate)) {
      replaceBetween("<KeyInfo>", "</KeyInfo>", "<X509Data>" + certificate + "</X509Data>");
    }
  } else {
    // With no certificate given, everything from the first X509Certificate after the signature
    // value up to the last one is erased, leaving only the last.
    const std::size_t first = out.find("<X509Certificate>", p);
    if (first != std::string::npos) {
      out.erase(first, out.rfind("<X509Certificate>") - first);
    }
  }

  p = out.rfind(kSignatureValueTag);
  const std::size_t keyInfoEnd = out.find("</KeyInfo>", p);
  // Spaces and tabs between the last SignatureValue and </KeyInfo> go, joining the Base64 values;
  // blanks elsewhere remain.
  if (keyInfoEnd != std::string::npos) EraseAll(out, " \t", p, keyInfoEnd);
  return out;
}

}  // namespace fiscal
