#pragma once
// The signature block a message carries: read back from a signed file, or re-written into a
// message through its own writer. The block always has the shape the signers produce
// (Canonical XML 1.0, RSA-SHA1, SHA-1, enveloped-signature and C14N transforms).
#include <string>

#include "messages/Gerador.h"

namespace fiscal {

class TSignature {
 public:
  TGerador& Gerador() { return FGerador; }
  const TGerador& Gerador() const { return FGerador; }

  // Empties the four texts.
  void Clear();
  // Copies the four texts of `origem`.
  void Assign(const TSignature& origem);
  // Writes the block into Gerador's output (emptied first). True when the writer recorded no
  // alert.
  bool GerarXML();

  // The Reference URI as it stands (a "#" is not added).
  std::string URI;
  std::string DigestValue;
  std::string SignatureValue;
  std::string X509Certificate;

 private:
  TGerador FGerador;
};

}  // namespace fiscal
