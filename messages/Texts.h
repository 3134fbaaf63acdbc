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

// XML writer: alert messages of a field (the two size messages are followed by " [" + value +
// "]").
inline constexpr std::string_view kAlertNoValue = "Nenhum valor informado";
inline constexpr std::string_view kAlertTooShort = "Tamanho menor que o mínimo permitido";
inline constexpr std::string_view kAlertTooLong = "Tamanho maior que o máximo permitido";
inline constexpr std::string_view kAlertInvalidContent = "Conteúdo inválido";
// A file that cannot be written: kFileWriteError + path + " (" + system reason + ")".
inline constexpr std::string_view kFileWriteError = "Não foi possível gravar o arquivo: ";

// Voiding request.
inline constexpr std::string_view kAlertInutIdInvalid = "ID de inutilização inválido";
inline constexpr std::string_view kAlertInutFinalBeforeInitial =
    "O numero final não pode ser menor que o inicial";

}  // namespace fiscal::messages_texts
