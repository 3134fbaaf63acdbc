#include "tests/support/TestPki.h"

#include <stdexcept>
#include <string>

namespace fiscal::testsupport {

std::filesystem::path TestPkiDir() { return INUT_TEST_PKI_DIR; }

std::filesystem::path TestPkiFile(std::string_view name) {
  auto file = TestPkiDir() / name;
  if (!std::filesystem::exists(file)) {
    throw std::runtime_error("test PKI file missing: " + file.string() +
                             " (made by tests/pki/make-test-pki.sh at build time)");
  }
  return file;
}

}  // namespace fiscal::testsupport
