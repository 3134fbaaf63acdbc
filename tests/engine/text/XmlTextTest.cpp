/*
 * Exercises the XML text helpers: giving a document a UTF-8 declaration, detecting a signature,
 * pulling an element's content out of a larger text such as a SOAP envelope, and finishing a
 * directory path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/XmlText.h"

namespace fiscal {
namespace {

// Copied into a std::string so it can be concatenated with the expected texts below.
const std::string kDecl(kUtf8Declaration);

TEST(EnsureUtf8Xml, DeclarationAndEncoding) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // A declaration naming another encoding is not rewritten; the UTF-8 declaration is put in front
  // of it. Empty input still receives the declaration.
  const Case cases[] = {
      {"declared_utf8_kept", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"},
      {"no_declaration", "<a>S\xC3\xA3o</a>", kDecl + "<a>S\xC3\xA3o</a>"},
      {"other_encoding_gets_utf8_in_front", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       kDecl + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"},
      {"win1252_bytes_encoded", "<a>S\xE3o</a>", kDecl + "<a>S\xC3\xA3o</a>"},
      {"empty", "", kDecl},
  };
  for (const auto& c : cases) EXPECT_EQ(EnsureUtf8Xml(c.in), c.out) << c.name;
}

TEST(IsSignedXml, AnyLetterCase) {
  EXPECT_TRUE(IsSignedXml("<a><Signature xmlns=\"x\"/></a>"));
  EXPECT_TRUE(IsSignedXml("<ds:x/><SIGNATURE>"));
  // Only a tag counts: the bare word inside element text does not mark a document as signed.
  EXPECT_FALSE(IsSignedXml("<a>signature</a>"));
}

TEST(ExtractElementContent, Forms) {
  const std::string soap =
      "<soap:Envelope><soap:Body><nfeResultMsg xmlns=\"urn:x\"><retInutNFe>ok</retInutNFe>"
      "</nfeResultMsg></soap:Body></soap:Envelope>";
  struct Case {
    const char* name;
    std::string text;
    std::string element;
    bool keepTags;
    bool allowPrefix;
    std::string expected;
  };
  // The third argument keeps the element's own tags in the result; the fourth lets the name follow
  // a namespace prefix, and without it a prefixed element gives empty text. The prefix rule needs
  // at least one character before the colon, and an end tag found before the start tag gives empty
  // text.
  const Case cases[] = {
      {"content_without_tags", soap, "nfeResultMsg", false, false, "<retInutNFe>ok</retInutNFe>"},
      {"letter_case_ignored", soap, "NFERESULTMSG", false, false, "<retInutNFe>ok</retInutNFe>"},
      {"keep_tags", soap, "retInutNFe", true, false, "<retInutNFe>ok</retInutNFe>"},
      {"prefixed_element_found_with_prefix_rule",
       "<env:Body><ns2:nfeResultMsg a=\"1\">R</ns2:nfeResultMsg></env:Body>", "nfeResultMsg", false,
       true, "R"},
      {"prefixed_element_not_found_without_rule",
       "<env:Body><ns2:nfeResultMsg>R</ns2:nfeResultMsg></env:Body>", "nfeResultMsg", false, false,
       ""},
      {"missing", soap, "outro", false, true, ""},
      {"end_before_start_gives_empty", "</a><a>", "a", false, false, ""},
      {"prefix_rule_at_first_character_refused", ":a>x</:a>", "a", false, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractElementContent(c.text, c.element, c.keepTags, c.allowPrefix), c.expected)
        << c.name;
}

TEST(ExtractFirstElementContent, FirstNonBlankTrimmed) {
  const std::string text = "<a>  </a><b> valor </b><c>outro</c>";
  // Names are tried in order; a missing element and one holding only blanks are both skipped, and
  // the value found is returned trimmed.
  EXPECT_EQ(ExtractFirstElementContent({"x", "a", "b", "c"}, text, false, true), "valor");
  EXPECT_EQ(ExtractFirstElementContent({"x", "y"}, text, false, true), "");
}

TEST(PathWithDelimiter, TrimsAndAddsOneSeparator) {
  // Surrounding blanks are trimmed, one separator is added only when missing, and an empty path
  // stays empty instead of becoming the root.
  EXPECT_EQ(PathWithDelimiter(" /tmp/x "), "/tmp/x/");
  EXPECT_EQ(PathWithDelimiter("/tmp/x/"), "/tmp/x/");
  EXPECT_EQ(PathWithDelimiter(""), "");
}

}  // namespace
}  // namespace fiscal
