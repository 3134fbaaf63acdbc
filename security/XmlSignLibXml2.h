#pragma once
// The enveloped XML signature computed step by step: libxml2 parses, edits and canonicalises
// (Canonical XML 1.0), the facade's certificate back-end digests and signs. Also validates a
// message against an XML Schema and verifies a signature with the certificate it carries.
#include <string>

#include "security/SSLClasses.h"

namespace fiscal {

class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
 public:
  explicit TDFeSSLXmlSignLibXml2(TDFeSSL& AOwner);

  std::string ClassName() const override { return "TDFeSSLXmlSignLibXml2"; }

  // Removes an earlier signature, digests the canonical form of infElement, inserts the Signature
  // as last child of docElement, signs SignedInfo and returns the text without line breaks (with
  // the UTF-8 declaration only when the message declared UTF-8).
  std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                      const std::string& infElement, const std::string& SignatureNode,
                      const std::string& SelectionNamespaces, const std::string& IdSignature,
                      const std::string& IdAttr) override;
  // False with the reasons in MsgErro when the message does not parse or does not meet the
  // schema in the file ArqSchema.
  bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
               std::string& MsgErro) override;
  // False with the reason in MsgErro when the referenced content or SignedInfo was changed after
  // signing, or the signature cannot be checked.
  bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                           const std::string& infElement, const std::string& SignatureNode,
                           const std::string& SelectionNamespaces, const std::string& IdSignature,
                           const std::string& IdAttr) override;

 protected:
  // The signature element looked for: whatever the caller gave, a "Signature" in the XML-DSig
  // namespace.
  virtual void VerificarValoresPadrao(std::string& SignatureNode, std::string& SelectionNamespaces);

 private:
  void InicializarLibXml2();

  bool FLibXml2Inicializada = false;
};

}  // namespace fiscal
