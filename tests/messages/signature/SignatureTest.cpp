/*
 * Checks TSignature, which holds the four values of an XML signature block and writes them through
 * its Gerador as XML. Results are checked with the XmlLint helper, whose exitCode and output are
 * read. Canonical forms are compared with a hand-built template, and well-formedness is checked
 * when values hold quotes or markup. Further cases cover length alerts, indentation, writing
 * twice, and Clear and Assign.
 */
#include <gtest/gtest.h>

#include <string>

#include "messages/Signature.h"
#include "tests/messages/signature/XmlLint.h"

namespace fiscal {
namespace {

using xmlcheck::XmlLint;

// The Reference URI already carries its leading '#'.
const std::string kUri = "#ID35210000000000000000650010000001230000001250";

// A signature with all four values set.
TSignature Filled() {
  TSignature s;
  s.URI = kUri;
  s.DigestValue = "q2ahYmGwYJ0r3a7qNiI0eU4hQ6c=";
  s.SignatureValue = "c2lnbmF0dXJl";
  s.X509Certificate = "Y2VydGlmaWNhdGU=";
  return s;
}

// The template the signers insert, filled with the same values: the carried block must be the
// same XML once both are put in canonical form.
std::string SignerTemplate(const TSignature& s) {
  return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
         "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
         "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
         "<Reference URI=\"" +
         s.URI +
         "\"><Transforms>"
         "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
         "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
         "</Transforms>"
         "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />"
         "<DigestValue>" +
         s.DigestValue + "</DigestValue></Reference></SignedInfo><SignatureValue>" +
         s.SignatureValue + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" +
         s.X509Certificate + "</X509Certificate></X509Data></KeyInfo></Signature>";
}

// A parse failure is recorded, and whatever output there was is still returned.
std::string Canonical(const std::string& xml) {
  const auto r = XmlLint("--c14n", xml);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

TEST(Signature, BlockHasTheSignersShapeOnOneLine) {
  TSignature s = Filled();
  EXPECT_TRUE(s.GerarXML());
  const std::string& xml = s.Gerador().ArquivoFormatoXML();
  // No CR or LF anywhere: the unindented block is a single line.
  EXPECT_EQ(xml.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(xml.rfind("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>", 0),
            0u);
  // The URI is written as it stands: no "#" is added.
  EXPECT_NE(xml.find("<Reference URI=\"" + kUri + "\">"), std::string::npos);
  // Comparing canonical forms ignores quoting and spacing, such as the template's " />".
  EXPECT_EQ(Canonical(xml), Canonical(SignerTemplate(s)));
}

TEST(Signature, EmptyValuesGiveEmptyElementsWithoutAlerts) {
  TSignature s;
  EXPECT_TRUE(s.GerarXML());
  const std::string& xml = s.Gerador().ArquivoFormatoXML();
  // Empty values still produce their elements, and GerarXML returns true, so they raise no alert.
  EXPECT_NE(xml.find("<Reference URI=\"\">"), std::string::npos);
  EXPECT_NE(xml.find("<DigestValue></DigestValue>"), std::string::npos);
  EXPECT_NE(xml.find("<X509Certificate></X509Certificate>"), std::string::npos);
  EXPECT_EQ(XmlLint("--noout", xml).exitCode, 0);
}

TEST(Signature, RealSizedCertificateIsNoAlert) {
  TSignature s = Filled();
  // 2400 characters of certificate stay within the allowed size.
  s.X509Certificate = std::string(2400, 'A');
  EXPECT_TRUE(s.GerarXML()) << s.Gerador().ListaDeAlertas().front();
}

TEST(Signature, OverlongValueIsAnAlertButStillWritten) {
  TSignature s = Filled();
  s.SignatureValue = std::string(1000, 'A');
  // A value over the maximum makes GerarXML return false and adds one alert, yet the value is
  // still written in full.
  EXPECT_FALSE(s.GerarXML());
  ASSERT_EQ(s.Gerador().ListaDeAlertas().size(), 1u);
  EXPECT_NE(s.Gerador().ListaDeAlertas()[0].find(
                "XS18/SignatureValue(Signature Value) - Tamanho maior que o máximo permitido"),
            std::string::npos);
  EXPECT_NE(s.Gerador().ArquivoFormatoXML().find(s.SignatureValue), std::string::npos);
}

TEST(Signature, ValuesReadFromOutsideCannotBreakTheBlock) {
  TSignature s = Filled();
  // Quotes and markup in the values are escaped, so the text stays well-formed with no added
  // attribute or element.
  s.URI = "#x\" evil=\"1";
  s.DigestValue = "</DigestValue><Object>";
  EXPECT_TRUE(s.GerarXML());
  const std::string& xml = s.Gerador().ArquivoFormatoXML();
  const auto r = XmlLint("--noout", xml);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(xml.find("<Object>"), std::string::npos);
  EXPECT_EQ(xml.find("evil=\""), std::string::npos);
}

TEST(Signature, IndentedBlockIsWellFormedAndCanonicallyTheSame) {
  TSignature flat = Filled();
  flat.GerarXML();
  TSignature indented = Filled();
  // IdentarXML adds CRLF breaks and spaces before nested elements, and NivelIdentacao is back at 0
  // after writing.
  indented.Gerador().Opcoes().IdentarXML = true;
  indented.GerarXML();
  const std::string& xml = indented.Gerador().ArquivoFormatoXML();
  EXPECT_NE(xml.find("\r\n   <SignedInfo>\r\n"), std::string::npos) << xml;
  EXPECT_EQ(indented.Gerador().Opcoes().NivelIdentacao, 0);
  // Indentation adds whitespace text only; element content is the same.
  const auto r = XmlLint("--noblanks --c14n", xml);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, Canonical(flat.Gerador().ArquivoFormatoXML()));
}

TEST(Signature, WritingAgainReplacesTheBlock) {
  TSignature s = Filled();
  s.GerarXML();
  const std::string first = s.Gerador().ArquivoFormatoXML();
  // A second GerarXML replaces the earlier output rather than appending to it.
  s.GerarXML();
  EXPECT_EQ(s.Gerador().ArquivoFormatoXML(), first);
}

TEST(Signature, ClearAndAssign) {
  const TSignature source = Filled();
  TSignature copy;
  // Assign copies all four values, and Clear then empties all four.
  copy.Assign(source);
  EXPECT_EQ(copy.URI, source.URI);
  EXPECT_EQ(copy.DigestValue, source.DigestValue);
  EXPECT_EQ(copy.SignatureValue, source.SignatureValue);
  EXPECT_EQ(copy.X509Certificate, source.X509Certificate);
  copy.Clear();
  EXPECT_TRUE(copy.URI.empty() && copy.DigestValue.empty() && copy.SignatureValue.empty() &&
              copy.X509Certificate.empty());
}

}  // namespace
}  // namespace fiscal
