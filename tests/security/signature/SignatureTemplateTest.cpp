// The text side of the signature: template, reference URI, placement and tidying of a signed
// text. These are string functions; no certificate is involved.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "messages/Exceptions.h"
#include "security/SignatureTemplate.h"
#include "tests/security/signature/SigningFixtures.h"

namespace fiscal {
namespace {

using signingfixtures::ErrorOf;

// Namespace of XML-DSig; the algorithm URIs below are built by appending a fragment name such as
// "rsa-sha1" or "enveloped-signature" to it.
const std::string kDsig = "http://www.w3.org/2000/09/xmldsig#";
// Used both as the CanonicalizationMethod and as the second Transform of the Reference.
const std::string kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// Pins the whole template byte for byte: the id gets a '#' prefix, the Transforms run
// enveloped-signature then C14N, DigestValue and SignatureValue stay empty, and the true flag adds
// an empty X509Certificate inside KeyInfo. Any change of spacing, such as " />", breaks this test.
TEST(SignatureTemplate, VoidingRequestShapeWithCertificatePlaceholder) {
  EXPECT_EQ(BuildSignatureTemplate("ID35", true, "", dgstSHA1),
            "<Signature xmlns=\"" + kDsig + "\"><SignedInfo><CanonicalizationMethod Algorithm=\"" +
                kC14N + "\" /><SignatureMethod Algorithm=\"" + kDsig +
                "rsa-sha1\" /><Reference URI=\"#ID35\"><Transforms><Transform Algorithm=\"" +
                kDsig + "enveloped-signature\" /><Transform Algorithm=\"" + kC14N +
                "\" /></Transforms><DigestMethod Algorithm=\"" + kDsig +
                "sha1\" /><DigestValue></DigestValue></Reference></SignedInfo>"
                "<SignatureValue></SignatureValue><KeyInfo><X509Data><X509Certificate>"
                "</X509Certificate></X509Data></KeyInfo></Signature>");
}

// An empty id gives URI="" with no '#', and the false flag leaves KeyInfo empty, with no X509
// element anywhere in the text.
TEST(SignatureTemplate, WithoutPlaceholderKeyInfoIsEmptyAndEmptyUriHasNoHash) {
  const std::string t = BuildSignatureTemplate("", false, "", dgstSHA1);
  EXPECT_NE(t.find("<Reference URI=\"\">"), std::string::npos);
  EXPECT_NE(t.find("<KeyInfo></KeyInfo>"), std::string::npos);
  EXPECT_EQ(t.find("X509"), std::string::npos);
}

// The third argument is pasted verbatim, including its leading space, between the xmlns attribute
// and the closing '>' of Signature.
TEST(SignatureTemplate, IdSignatureStandsRightAfterTheNamespace) {
  const std::string t = BuildSignatureTemplate("X", true, " Id=\"Sig1\"", dgstSHA1);
  EXPECT_TRUE(t.starts_with("<Signature xmlns=\"" + kDsig + "\" Id=\"Sig1\"><SignedInfo>")) << t;
}

// One row per digest value: the SignatureMethod and DigestMethod URIs the template must name for
// it.
struct DigestRow {
  const char* name;
  TSSLDgst dgst;
  std::string signatureMethod;
  std::string digestMethod;
};
// Test names and failure messages show the row by its name.
void PrintTo(const DigestRow& row, std::ostream* os) { *os << row.name; }

// Parameterised over DigestRow; the rows come from INSTANTIATE_TEST_SUITE_P below.
class SignatureTemplateDigest : public ::testing::TestWithParam<DigestRow> {};

// Only the two algorithm elements are checked, by substring; the whole template is printed when
// either is missing.
TEST_P(SignatureTemplateDigest, NamesTheAlgorithmsOfTheDigest) {
  const DigestRow& row = GetParam();
  const std::string t = BuildSignatureTemplate("A", true, "", row.dgst);
  EXPECT_NE(t.find("<SignatureMethod Algorithm=\"" + row.signatureMethod + "\" />"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("<DigestMethod Algorithm=\"" + row.digestMethod + "\" />"), std::string::npos)
      << t;
}

// MD5 and the plain SHA value fall back to the SHA-1 URIs. The lambda names each instance after
// row.name, so every name must be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Digests, SignatureTemplateDigest,
    ::testing::Values(
        DigestRow{"sha1", dgstSHA1, kDsig + "rsa-sha1", kDsig + "sha1"},
        DigestRow{"sha256", dgstSHA256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                  "http://www.w3.org/2001/04/xmlenc#sha256"},
        DigestRow{"sha512", dgstSHA512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
                  "http://www.w3.org/2001/04/xmlenc#sha512"},
        DigestRow{"md5_falls_back_to_sha1", dgstMD5, kDsig + "rsa-sha1", kDsig + "sha1"},
        DigestRow{"sha_falls_back_to_sha1", dgstSHA, kDsig + "rsa-sha1", kDsig + "sha1"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty docElement searches from the start of the text; an empty idAttr behaves as "Id". The
// expected uri carries no '#'.
struct UriRow {
  const char* name;
  std::string xml;
  std::string docElement;
  std::string idAttr;
  std::string uri;
};
void PrintTo(const UriRow& row, std::ostream* os) { *os << row.name; }

class ExtractUri : public ::testing::TestWithParam<UriRow> {};

// Each row's xml, docElement and idAttr go straight to ExtractSignatureUri, and the result must
// equal row.uri.
TEST_P(ExtractUri, FindsTheIdentifierAfterTheDocumentElement) {
  const UriRow& row = GetParam();
  EXPECT_EQ(ExtractSignatureUri(row.xml, row.docElement, row.idAttr), row.uri);
}

// Traced: in first_id_after_the_start_tag, Id="before" precedes <inutNFe> and is skipped, and
// "first" wins over "second". A prefixed document element must be named in full, "nfe:inutNFe", to
// be found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractUri,
    ::testing::Values(
        UriRow{"voiding_request",
               "<inutNFe versao=\"4.00\"><infInut Id=\"ID35X\"></infInut></inutNFe>", "inutNFe", "",
               "ID35X"},
        UriRow{"first_id_after_the_start_tag",
               "<a Id=\"before\"/><inutNFe><b Id=\"first\"/><c Id=\"second\"/></inutNFe>",
               "inutNFe", "", "first"},
        UriRow{"empty_doc_element_searches_from_the_start", "<x Id=\"top\"><y Id=\"in\"/></x>", "",
               "", "top"},
        UriRow{"doc_element_not_found_gives_empty", "<x Id=\"top\"/>", "inutNFe", "", ""},
        UriRow{"no_identifier_gives_empty", "<inutNFe versao=\"4.00\"><infInut/></inutNFe>",
               "inutNFe", "", ""},
        UriRow{"attribute_name_is_case_sensitive", "<inutNFe><infInut ID=\"up\"/></inutNFe>",
               "inutNFe", "", ""},
        UriRow{"other_identifying_attribute",
               "<evento><infEvento Id=\"no\" chave=\"K1\"/></evento>", "evento", "chave", "K1"},
        UriRow{"prefixed_doc_element_matched_by_full_name",
               "<nfe:inutNFe xmlns:nfe=\"u\"><nfe:infInut Id=\"P1\"/></nfe:inutNFe>", "nfe:inutNFe",
               "", "P1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Id=ID35 with no quote at all fails on the opening quote; Id="ID35 with no closing quote fails on
// the final quote. ErrorOf returns the EFiscalDFeException message, or "(no error)" when nothing
// is thrown.
TEST(ExtractUri, ValueWithoutQuotesIsRefused) {
  EXPECT_EQ(ErrorOf([] {
              ExtractSignatureUri("<inutNFe><infInut Id=ID35></infInut></inutNFe>", "inutNFe", "");
            }),
            "Não encontrei inicio do URI: aspas inicial");
  EXPECT_EQ(ErrorOf([] {
              ExtractSignatureUri("<inutNFe><infInut Id=\"ID35></infInut></inutNFe>", "inutNFe",
                                  "");
            }),
            "Não encontrei inicio do URI: aspas final");
}

// The template takes its URI from the Id of infInut, is built with the false flag, so KeyInfo
// stays empty, and goes just before </inutNFe>.
TEST(InsertTemplate, SignatureBecomesTheLastChildOfTheDocumentElement) {
  const std::string xml = "<inutNFe><infInut Id=\"ID1\"><x/></infInut></inutNFe>";
  const std::string out = InsertSignatureTemplate(xml, "inutNFe", "", "", dgstSHA1);
  EXPECT_EQ(out, "<inutNFe><infInut Id=\"ID1\"><x/></infInut>" +
                     BuildSignatureTemplate("ID1", false, "", dgstSHA1) + "</inutNFe>");
}

// With two <l> elements in the text, the template lands before the last </l>, inside the second
// one.
TEST(InsertTemplate, UsesTheLastClosingTag) {
  const std::string xml = "<l><e Id=\"a\"/></l><l><e Id=\"b\"/></l>";
  const std::string out = InsertSignatureTemplate(xml, "l", "", "", dgstSHA1);
  EXPECT_TRUE(out.ends_with("</Signature></l>"));
  EXPECT_TRUE(out.starts_with("<l><e Id=\"a\"/></l><l><e Id=\"b\"/><Signature"));
}

// A document element that is never closed makes the insertion throw, naming the closing tag it
// looked for.
TEST(InsertTemplate, MissingClosingTagIsRefused) {
  EXPECT_EQ(ErrorOf([] {
              InsertSignatureTemplate("<inutNFe><infInut Id=\"1\"/>", "inutNFe", "", "", dgstSHA1);
            }),
            "Não encontrei final do elemento: </inutNFe>");
}

// An empty certificate leaves the certificate text as it was; expected is the whole tidied text.
struct AdjustRow {
  const char* name;
  std::string xml;
  std::string certificate;
  std::string expected;
};
void PrintTo(const AdjustRow& row, std::ostream* os) { *os << row.name; }

class AdjustSigned : public ::testing::TestWithParam<AdjustRow> {};

TEST_P(AdjustSigned, TidiesTheSignedText) {
  const AdjustRow& row = GetParam();
  EXPECT_EQ(AdjustSignedXml(row.xml, row.certificate), row.expected);
}

// Traced: an ISO-8859-1 declaration is dropped, and \r\n, \n and \r alone are all removed; a UTF-8
// declaration stays; a certificate replaces old contents or builds X509Data inside an empty
// KeyInfo; with no certificate, of two X509Certificate only the last, B, remains; blanks vanish
// inside SignatureValue and KeyInfo but " k " elsewhere stays; without SignatureValue the
// certificate "C" is not inserted and inner spaces survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjustSigned,
    ::testing::Values(
        AdjustRow{"non_utf8_declaration_dropped_and_line_breaks_removed",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a>\n<b>x</b>\r</a>", "",
                  "<a><b>x</b></a>"},
        AdjustRow{"utf8_declaration_kept", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", "",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
        AdjustRow{"certificate_fills_x509data",
                  "<S><SignatureValue>v</SignatureValue><KeyInfo><X509Data><X509Certificate>old"
                  "</X509Certificate></X509Data></KeyInfo></S>",
                  "NEW",
                  "<S><SignatureValue>v</SignatureValue><KeyInfo><X509Data><X509Certificate>NEW"
                  "</X509Certificate></X509Data></KeyInfo></S>"},
        AdjustRow{"certificate_fills_an_empty_keyinfo",
                  "<S><SignatureValue>v</SignatureValue><KeyInfo></KeyInfo></S>", "C",
                  "<S><SignatureValue>v</SignatureValue><KeyInfo><X509Data><X509Certificate>C"
                  "</X509Certificate></X509Data></KeyInfo></S>"},
        AdjustRow{"duplicate_certificates_keep_the_last",
                  "<S><SignatureValue>v</SignatureValue><KeyInfo><X509Data><X509Certificate>A"
                  "</X509Certificate><X509Certificate>B</X509Certificate></X509Data></KeyInfo></S>",
                  "",
                  "<S><SignatureValue>v</SignatureValue><KeyInfo><X509Data><X509Certificate>B"
                  "</X509Certificate></X509Data></KeyInfo></S>"},
        AdjustRow{"blanks_of_value_and_key_removed",
                  "<S><SignatureValue>ab cd\n ef</SignatureValue><KeyInfo> <X509Data>"
                  "<X509Certificate>M I I</X509Certificate></X509Data></KeyInfo><o> k </o></S>",
                  "",
                  "<S><SignatureValue>abcdef</SignatureValue><KeyInfo><X509Data><X509Certificate>"
                  "MII</X509Certificate></X509Data></KeyInfo><o> k </o></S>"},
        AdjustRow{"without_signature_value_only_line_breaks_go", "<a>x y\n</a>", "C",
                  "<a>x y</a>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MethodRow {
  const char* name;
  std::string algorithm;
  TSSLDgst dgst;
};
void PrintTo(const MethodRow& row, std::ostream* os) { *os << row.name; }

class DigestFromMethod : public ::testing::TestWithParam<MethodRow> {};

// The expected digest value is read off the row's algorithm URI alone.
TEST_P(DigestFromMethod, ReadsTheDigestOfTheSignatureMethod) {
  EXPECT_EQ(DigestFromSignatureMethod(GetParam().algorithm), GetParam().dgst);
}

// The fragment is matched regardless of case: "RSA-SHA512" still gives SHA-512.
INSTANTIATE_TEST_SUITE_P(
    Cases, DigestFromMethod,
    ::testing::Values(MethodRow{"rsa_sha1", kDsig + "rsa-sha1", dgstSHA1},
                      MethodRow{"rsa_sha256", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                                dgstSHA256},
                      MethodRow{"rsa_sha512_any_case",
                                "http://www.w3.org/2001/04/xmldsig-more#RSA-SHA512", dgstSHA512}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty text or an unknown namespace gives the "could not recover" message, while a known
// namespace with rsa-md5 gives the "not supported" message naming that fragment.
TEST(DigestFromMethod, MissingOrUnknownAlgorithmIsRefused) {
  EXPECT_EQ(ErrorOf([] { DigestFromSignatureMethod(""); }),
            "Não foi possivel recuperar o \"Digest Algorithm\" do XML");
  EXPECT_EQ(ErrorOf([] { DigestFromSignatureMethod("urn:other#rsa-sha1"); }),
            "Não foi possivel recuperar o \"Digest Algorithm\" do XML");
  EXPECT_EQ(
      ErrorOf([] { DigestFromSignatureMethod("http://www.w3.org/2001/04/xmldsig-more#rsa-md5"); }),
      "Digest Algorithm, \"rsa-md5\" não suportado");
}

}  // namespace
}  // namespace fiscal
