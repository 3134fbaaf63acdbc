#pragma once
// Every text the messages layer can show, in one place.
#include <string_view>

namespace fiscal::messages_texts {

// Identity checks.
inline constexpr std::string_view kCnpjWrongLength = "CNPJ deve ter 14 dígitos. (Apenas números)";
inline constexpr std::string_view kCnpjInvalid = "CNPJ inválido.";

// XML reader. A refused field format: kTagPrefix + TAG in upper case + kTagInvalidContent +
// content.
inline constexpr std::string_view kTagPrefix = "Tag <";
inline constexpr std::string_view kTagInvalidContent = "> com conteúdo inválido. ";
// A date or time field that does not hold a valid date or time: kInvalidDateTime + content.
inline constexpr std::string_view kInvalidDateTime = "Data ou hora inválida: ";
// A file that cannot be read: kFileReadError + path.
inline constexpr std::string_view kFileReadError = "Não foi possível ler o arquivo: ";

}  // namespace fiscal::messages_texts
