#pragma once
// Runs xmllint, the independent checker of the tests, on a text: well-formedness, canonical form
// or schema validation.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace fiscal::xmlcheck {

struct XmlLintResult {
  int exitCode;
  std::string output;  // standard output and standard error together
};

// `options` are fixed by the test (never outside text); the XML goes through a temporary file.
inline XmlLintResult XmlLint(const std::string& options, const std::string& xml) {
  char path[] = "/tmp/xmllint-input-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  struct Remove {
    const char* p;
    ~Remove() { ::unlink(p); }
  } remove{path};
  {
    std::ofstream out(path, std::ios::binary);
    out << xml;
  }
  const std::string command = "xmllint " + options + " " + path + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  if (!pipe) throw std::runtime_error("popen failed");
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe.release());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace fiscal::xmlcheck
