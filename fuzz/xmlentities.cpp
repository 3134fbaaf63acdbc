// Escaping and unescaping of XML entities, and the text filter built on them, over arbitrary
// bytes: the results are always valid UTF-8, and escaped text holds no markup character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "messages/TextFunctions.h"
#include "messages/Win1252.h"

using namespace fiscal;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsUtf8(const std::string& s) { return SanitizeUtf8(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string escaped = ConvertXmlEntities(bytes, false, true);
  Check(IsUtf8(escaped));
  Check(escaped.find_first_of("<>\"'") == std::string::npos);

  for (bool utf8 : {true, false}) Check(IsUtf8(ConvertXmlEntities(bytes, true, utf8)));

  const std::string filtered = FilterXmlText(true, bytes, true, true, ";");
  Check(IsUtf8(filtered));
  Check(filtered.find("  ") == std::string::npos);
  Check(filtered.find_first_of("<>\r\n") == std::string::npos);

  const std::string ascii = StripAccents(bytes);
  for (char c : ascii) {
    const auto b = static_cast<unsigned char>(c);
    Check(b == 8 || b == 10 || b == 13 || (b >= 32 && b <= 126));
  }
  Check(IsUtf8(DecodeUtf8OrAnsi(bytes)));
  return 0;
}
