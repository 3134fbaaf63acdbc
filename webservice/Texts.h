#pragma once
// Every text the web service call frame and the voiding service can show, in one place.
#include <string_view>

namespace fiscal::webservice_texts {

// Steps a concrete service must supply: text + class name.
inline constexpr std::string_view kDefinirServicoEActionNaoImplementado =
    "DefinirServicoEAction não implementado para: ";
inline constexpr std::string_view kDefinirURLNaoImplementado = "DefinirURL não implementado para: ";
inline constexpr std::string_view kDefinirDadosMsgNaoImplementado =
    "DefinirDadosMsg não implementado para: ";
inline constexpr std::string_view kTratarRespostaNaoImplementado =
    "TratarResposta não implementado para: ";
inline constexpr std::string_view kGerarVersaoDadosSoapNaoImplementado =
    "GerarVersaoDadosSoap não implementado para: ";

// Preparation of a call: text + class name.
inline constexpr std::string_view kURLNaoDefinida = "URL não definida para: ";
inline constexpr std::string_view kServicoNaoDefinido = "Servico não definido para: ";
inline constexpr std::string_view kSoapActionNaoDefinido = "SoapAction não definido para: ";

// Log line at the start of every call: text + class name.
inline constexpr std::string_view kInicio = "Inicio ";

// Transmission. Expired certificate: text + expiry date as DD/MM/YYYY.
inline constexpr std::string_view kCertificadoExpirado =
    "Data de Validade do Certificado já expirou: ";
inline constexpr std::string_view kErroAoTransmitir = "Erro ao Transmitir";

// The answer. Without a result element: text [+ CR LF + the raw answer].
inline constexpr std::string_view kErroObterResposta = "Erro ao obter resposta do webservice.";
// A result element that holds no readable answer document: text + CR LF + the element.
inline constexpr std::string_view kRespostaIlegivel = "Resposta do webservice não pôde ser lida.";

// Voiding service.
inline constexpr std::string_view kCNPJPrefixo = "CNPJ: ";
inline constexpr std::string_view kCNPJInvalidoSufixo = ", inválido.";
inline constexpr std::string_view kJustificativaVazia =
    "Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica";
inline constexpr std::string_view kJustificativaCurta =
    "A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo "
    "15 caracteres";
inline constexpr std::string_view kModeloInvalido = "Modelo Inválido: ";
inline constexpr std::string_view kFalhaAssinarInutilizacao =
    "Falha ao assinar Inutilização Nota Fiscal Eletrônica ";

// Summary of a voiding answer: one line per label, "label: value " + CR LF.
inline constexpr std::string_view kResumoVersaoLayout = "Versão Layout";
inline constexpr std::string_view kResumoAmbiente = "Ambiente";
inline constexpr std::string_view kResumoVersaoAplicativo = "Versão Aplicativo";
inline constexpr std::string_view kResumoStatusCodigo = "Status Código";
inline constexpr std::string_view kResumoStatusDescricao = "Status Descrição";
inline constexpr std::string_view kResumoUF = "UF";
inline constexpr std::string_view kResumoRecebimento = "Recebimento";

}  // namespace fiscal::webservice_texts
