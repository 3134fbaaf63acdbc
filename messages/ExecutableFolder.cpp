/*
 * Finds the running program's folder through the Linux /proc/self/exe link, and falls back to the
 * current working directory when the link cannot be read.
 */
#include "messages/ExecutableFolder.h"

#include <filesystem>
#include <system_error>

namespace fiscal {

std::string ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string folder = ec ? std::filesystem::current_path(ec).string() : exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace fiscal
