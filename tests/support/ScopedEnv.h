#pragma once
// Sets or removes one environment variable for the life of the object, then puts back what was
// there before. The environment is process-wide: use it only where no other thread reads it.
#include <optional>
#include <string>

namespace fiscal::testsupport {

class ScopedEnv {
 public:
  // std::nullopt removes the variable for the scope.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace fiscal::testsupport
