#pragma once
// The service address table built into the program (INI text, CR LF line ends). A file
// "FiscalNFeServicos.ini" beside the program replaces it.
#include <string_view>

namespace fiscal {

std::string_view BuiltinServicesIni();

}  // namespace fiscal
