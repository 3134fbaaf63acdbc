#include "webservice/WebServices.h"

#include "messages/Exceptions.h"
#include "webservice/NFeInutilizacao.h"

namespace fiscal {

TWebServices::TWebServices(TFiscalNFe& owner)
    : FFiscalNFe(owner), FInutilizacao(std::make_unique<TNFeInutilizacao>(owner)) {}

TWebServices::~TWebServices() = default;

bool TWebServices::Inutiliza(const std::string&, const std::string&, int, int, int, int, int) {
  throw EFiscalDFeException("Inutiliza: not built yet");
}

}  // namespace fiscal
