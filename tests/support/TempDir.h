#pragma once
// Scratch folders and whole-file helpers for tests.
#include <filesystem>
#include <string>
#include <string_view>

namespace fiscal::testsupport {

// A fresh folder under the system's temporary folder (TMPDIR honoured), removed with everything
// in it when the object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "inut-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }
  // Writes content (bytes, unchanged) to a file below the folder, creating its parent folders.
  std::filesystem::path Write(const std::filesystem::path& relative,
                              std::string_view content) const;
  std::string Read(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

// Whole file as bytes; throws std::runtime_error naming the file when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);
// Replaces the file's content with the bytes given; throws std::runtime_error on failure.
void WriteFileBytes(const std::filesystem::path& file, std::string_view content);

}  // namespace fiscal::testsupport
