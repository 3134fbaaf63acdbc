#pragma once
// The independent checkers of signed messages: xmlsec1 verifies the signature against the test
// CA, xmllint validates the message against the authority's schema. Both read a file written
// into a scratch folder.
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

namespace fiscal::signaturecheck {

inline const std::string kInutNFeSchema = INUT_SOURCE_DIR "/data/Schemas/inutNFe_v4.00.xsd";

// xmlsec1 --verify with the test CA as the only trusted root; `idElement` names the element whose
// Id attribute the Reference points at (empty for a Reference URI="").
inline testsupport::ProgramResult XmlSecVerify(const std::string& signedXml,
                                               const std::string& idElement = "infInut") {
  testsupport::TempDir dir("xmlsec-check");
  const auto file = dir.Write("signed.xml", signedXml);
  std::vector<std::string> argv{"xmlsec1", "--verify", "--trusted-pem",
                                testsupport::TestPkiFile("ca.pem").string()};
  if (!idElement.empty()) {
    argv.push_back("--id-attr:Id");
    argv.push_back(idElement);
  }
  argv.push_back(file.string());
  return testsupport::RunProgram(argv);
}

// xmlsec1 --sign of a message that already holds the Signature template, with the key and
// certificate of a PKCS#12 file of the test PKI; the signed message is the program's output.
inline testsupport::ProgramResult XmlSecSign(const std::string& templateXml, const std::string& pfx,
                                             const std::string& password,
                                             const std::string& idElement = "infInut") {
  testsupport::TempDir dir("xmlsec-sign");
  const auto file = dir.Write("template.xml", templateXml);
  return testsupport::RunProgram({"xmlsec1", "--sign", "--pkcs12",
                                  testsupport::TestPkiFile(pfx).string(), "--pwd", password,
                                  "--id-attr:Id", idElement, file.string()});
}

inline testsupport::ProgramResult XmllintSchema(const std::string& xml,
                                                const std::string& schema = kInutNFeSchema) {
  testsupport::TempDir dir("xmllint-check");
  const auto file = dir.Write("message.xml", xml);
  return testsupport::RunProgram(
      {"xmllint", "--noout", "--nonet", "--schema", schema, file.string()});
}

}  // namespace fiscal::signaturecheck
