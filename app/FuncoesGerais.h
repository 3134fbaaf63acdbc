#pragma once
// Small stateless helpers shared by the voiding workflow and its front ends: folder checks, date
// and number texts, zero padding.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "messages/DateTime.h"

namespace fiscal {

// A text that should hold a number and does not; the message is shown to the operator as it is.
class EConversaoInvalida : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value itself: named so that fixed settings read as deliberate choices.
constexpr bool ValorLogico(bool valor) { return valor; }

// True when `pasta` names an existing folder.
bool PastaExiste(const std::string& pasta);

// True when the folder exists, creating every missing level first; false (never an exception)
// when it cannot be made: an empty path, a path through a file, no permission. `modo` is kept for
// the callers' sake and has no effect.
bool GarantePasta(const std::string& pasta, std::string_view modo = {});

// The date as year, month and day, two digits each ("210721" for 21/07/2021), cut out of the date
// written with the short-date format (day, month and year in that order, one separator between
// them; two- or four-digit year). "000000" when the written date does not have that shape.
std::string DataAAMMDD(TDateTime data, std::string_view formatoDataCurta = "dd/mm/yyyy");

// `texto` preceded by as many "0" as make `largura` characters; a longer text is unchanged.
std::string ZerosEsquerda(const std::string& texto, int largura);

// A decimal integer of 32 bits (optional sign, surrounding blanks allowed). Anything else raises
// EConversaoInvalida naming the text.
std::int32_t TextoParaInteiro(std::string_view texto);

}  // namespace fiscal
