#pragma once
// Helpers shared by the facade and certificate tests.
#include <filesystem>
#include <string>

#include "messages/Exceptions.h"
#include "tests/support/TempDir.h"

namespace fiscal::securitytest {

inline const std::filesystem::path kPki = INUT_TEST_PKI_DIR;

// The test PKI's PKCS#12 password.
inline std::string Password() { return testsupport::ReadFileBytes(kPki / "pfx-password.txt"); }

// The message of the engine exception the call raises, or "(no error)".
template <class Fn>
std::string ErrorOf(Fn&& fn) {
  try {
    fn();
  } catch (const EFiscalDFeException& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace fiscal::securitytest
