#pragma once
// The text side of the enveloped XML signature: the fixed Signature template, the reference URI
// taken from the signed element's identifying attribute, the template's placement, and the
// tidying of a signed text. Every signature back-end produces the same Signature shape from
// these pieces.
#include <string>
#include <string_view>

#include "security/SSLTypes.h"

namespace fiscal {

// Algorithm identifiers of the W3C XML Signature recommendation and of RFC 4051.
inline constexpr std::string_view kXmlDsigNamespace = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr std::string_view kXmlDsigMoreNamespace = "http://www.w3.org/2001/04/xmldsig-more#";
inline constexpr std::string_view kC14N10 = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr std::string_view kEnvelopedSignature =
    "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr std::string_view kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
inline constexpr std::string_view kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr std::string_view kRsaSha512 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
inline constexpr std::string_view kDigestSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
inline constexpr std::string_view kDigestSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
inline constexpr std::string_view kDigestSha512 = "http://www.w3.org/2001/04/xmlenc#sha512";

// The SignatureMethod and DigestMethod identifiers for a digest: SHA-256 and SHA-512 have their
// own, every other digest is written as SHA-1.
std::string_view SignatureMethodFor(TSSLDgst dgst);
std::string_view DigestMethodFor(TSSLDgst dgst);
// The digest those identifiers name, and so the one to compute: dgstSHA256, dgstSHA512, or
// dgstSHA1 for every other choice.
TSSLDgst SignatureDigest(TSSLDgst dgst);

// The digest named by a SignatureMethod Algorithm ("...#rsa-sha256" gives dgstSHA256). Raises
// EFiscalDFeException when the name is missing or not one of rsa-sha1, rsa-sha256, rsa-sha512.
TSSLDgst DigestFromSignatureMethod(std::string_view algorithm);

// The Signature element with empty DigestValue and SignatureValue, as one line. `uri` is the
// identifier of the signed element without "#" (empty gives URI=""); `idSignature` is put into
// the Signature start tag as it stands; the X509Data placeholder is written only when
// `withCertificate` is set.
std::string BuildSignatureTemplate(std::string_view uri, bool withCertificate,
                                   std::string_view idSignature, TSSLDgst dgst);

// The value of the first `idAttr`= (empty means "Id") after the start tag of `docElement` (the
// start of the text when `docElement` is empty). Empty when the start tag or the attribute is not
// there; raises EFiscalDFeException when the value has no opening or closing double quote.
std::string ExtractSignatureUri(std::string_view xml, std::string_view docElement,
                                std::string_view idAttr);

// `xml` with the template (no certificate placeholder) inserted before the last closing tag of
// `docElement`, so that the signature becomes its last child.
std::string InsertSignatureTemplate(std::string_view xml, std::string_view docElement,
                                    std::string_view idSignature, std::string_view idAttr,
                                    TSSLDgst dgst);

// Tidies a signed text: drops a declaration that does not declare UTF-8, every CR and LF, fills or
// de-duplicates the certificate after the last SignatureValue and removes the blanks of the
// signature value and key information.
std::string AdjustSignedXml(std::string_view xml, std::string_view certificateBase64 = {});

}  // namespace fiscal
