/*
 * Creates a uniquely named folder with mkdtemp under the system temporary folder and removes it
 * recursively on destruction; also provides whole-file byte read and write helpers that throw
 * naming the file.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fiscal::testsupport {

TempDir::TempDir(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::filesystem::path& relative,
                                     std::string_view content) const {
  const auto file = path_ / relative;
  // Throws std::filesystem_error when the parent folders cannot be created.
  std::filesystem::create_directories(file.parent_path());
  WriteFileBytes(file, content);
  return file;
}

std::string TempDir::Read(const std::filesystem::path& relative) const {
  return ReadFileBytes(path_ / relative);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  std::ostringstream content;
  // Copies the whole stream buffer, NUL bytes included.
  content << in.rdbuf();
  return content.str();
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing before the check lets a failed final flush show up as an error.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace fiscal::testsupport
