#pragma once
#include <string>

namespace fiscal {

// The folder of the running program, with a trailing "/". Settings, created folders, the replacing
// service table and the trusted roots live there unless a front end names another folder.
std::string ExecutableFolder();

}  // namespace fiscal
