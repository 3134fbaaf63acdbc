#pragma once
// The field formats shared by the XML writer and the XML reader.

namespace fiscal {

enum TpcnTipoCampo {
  tcStr,        // text, trimmed
  tcInt,        // integer
  tcDat,        // YYYY-MM-DD
  tcDatHor,     // YYYY-MM-DDThh:nn:ss
  tcEsp,        // digits only, kept as written
  tcDe2,        // decimal, 2 places
  tcDe3,        // decimal, 3 places
  tcDe4,        // decimal, 4 places
  tcDe6,        // decimal, 6 places
  tcDe8,        // decimal, 8 places
  tcDe10,       // decimal, 10 places
  tcHor,        // hh:nn:ss
  tcDatCFe,     // YYYYMMDD
  tcHorCFe,     // hhnnss
  tcDatVcto,    // DD/MM/YYYY
  tcDatHorCFe,  // YYYYMMDDhhnnss
  tcBoolStr,    // "true" / "false"
  tcStrOrig,    // text, not trimmed
  tcNumStr,     // digits as text, zero-padded
};

}  // namespace fiscal
