#pragma once
// The engine's exception family. Every engine failure reaches the program as an
// EFiscalDFeException (or a descendant), carrying only its message text.
#include <stdexcept>
#include <string>

namespace fiscal {

class EFiscalDFeException : public std::runtime_error {
 public:
  explicit EFiscalDFeException(const std::string& msg) : std::runtime_error(msg) {}
  // Kept for callers written against the two-constructor form: the message is kept unchanged.
  static EFiscalDFeException CreateDef(const std::string& msg) { return EFiscalDFeException(msg); }
};

// Raised by the NF-e component's own checks.
class EFiscalNFeException : public EFiscalDFeException {
 public:
  using EFiscalDFeException::EFiscalDFeException;
};

// Raised by the certificate back-ends when the certificate has no usable private key.
class EFiscalDFeExceptionNoPrivateKey : public EFiscalDFeException {
 public:
  using EFiscalDFeException::EFiscalDFeException;
};

}  // namespace fiscal
