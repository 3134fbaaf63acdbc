#pragma once
// Files of the test PKI made at build time (CA, server and client certificates and keys).
#include <filesystem>
#include <string_view>

namespace fiscal::testsupport {

// The test PKI folder: INUT_TEST_PKI_DIR.
std::filesystem::path TestPkiDir();
// A file of the test PKI ("ca.pem", "client.pem", ...); throws std::runtime_error naming the file
// when it is missing, so a test reports the missing PKI instead of failing obscurely.
std::filesystem::path TestPkiFile(std::string_view name);

}  // namespace fiscal::testsupport
