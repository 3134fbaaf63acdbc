/*
 * Voids a range of invoice numbers. The taxpayer number is checked, every field is loaded into the
 * single voiding service owned from construction, and the service is run. A failed run's message
 * goes to the engine's GerarException.
 */
#include "webservice/WebServices.h"

#include "engine/FiscalNFe.h"
#include "messages/CodeTables.h"
#include "messages/Exceptions.h"
#include "messages/TextFunctions.h"
#include "webservice/NFeInutilizacao.h"
#include "webservice/Texts.h"

namespace fiscal {

namespace texts = webservice_texts;

TWebServices::TWebServices(TFiscalNFe& owner)
    : FFiscalNFe(owner), FInutilizacao(std::make_unique<TNFeInutilizacao>(owner)) {}

TWebServices::~TWebServices() = default;

void TWebServices::SetOnExibirMensagem(const std::function<void(const std::string& Msg)>& hook) {
  FInutilizacao->SetOnExibirMensagem(hook);
}

bool TWebServices::Inutiliza(const std::string& ACNPJ, const std::string& AJustificativa, int Ano,
                             int Modelo, int Serie, int NumeroInicial, int NumeroFinal) {
  const std::string digitos = KeepDigits(ACNPJ);
  // More than 11 digits is checked as a CNPJ, otherwise as a CPF. For example, 14 digits is a CNPJ
  // and 11 is a CPF.
  const bool valido = digitos.size() > 11 ? IsValidCNPJ(digitos) : IsValidCPF(digitos);
  if (!valido)
    throw EFiscalNFeException(std::string(texts::kCNPJPrefixo) + digitos +
                              std::string(texts::kCNPJInvalidoSufixo));

  TNFeInutilizacao& servico = *FInutilizacao;
  // Only the extracted digits are stored, never the formatted input.
  servico.SetCNPJ(digitos);
  servico.SetModelo(Modelo);
  servico.SetSerie(Serie);
  servico.SetAno(Ano);
  servico.SetNumeroInicial(NumeroInicial);
  servico.SetNumeroFinal(NumeroFinal);
  servico.SetJustificativa(AJustificativa);

  if (!servico.Executar()) {
    // The authority's own text (or the failure's, when the log hook handled it) is the message.
    FFiscalNFe.GerarException(servico.Msg());
    // Reached only when GerarException returns without throwing.
    return false;
  }
  return true;
}

}  // namespace fiscal
