#pragma once
// Every text the voiding workflow can show to the operator, in one place.
#include <string_view>

namespace fiscal::app_texts {

// Settings file and engine set-up.
inline constexpr std::string_view kArquivoConfiguracao = "Config_Corvane.Ini";
inline constexpr std::string_view kCabParametrizacao = "Parametrização Web Service Receita";
inline constexpr std::string_view kPrefixoErro = "Erro: ";  // + the failure's text
inline constexpr std::string_view kCabDadosParametrizacao = "Dados de Parametrização da NFe";
inline constexpr std::string_view kSchemasNaoEncontrada =
    "Pasta de Schemas não Encontrada ";  // + schema folder
inline constexpr std::string_view kCrieSchemas =
    "Crie a Pasta e Coloque os Schemas da NFe na mesma";
inline constexpr std::string_view kPastaSalvar = "Pasta onde Salva XMLs ";  // + save folder
inline constexpr std::string_view kCriePastaSalvar =
    "Crie a Pasta. Certifique-se que o Caminho esteja Correto";
// A settings file that exists but is no settings text: kArquivoConfiguracaoInvalido + path +
// one of the reasons below.
inline constexpr std::string_view kArquivoConfiguracaoInvalido =
    "Arquivo de configuração inválido: ";
inline constexpr std::string_view kMotivoIlegivel = " (não pôde ser lido)";
inline constexpr std::string_view kMotivoGrande = " (maior que 1 MiB)";
inline constexpr std::string_view kMotivoBinario = " (não é um arquivo de texto)";
// A number that is not a decimal integer in the 32-bit range: quote + text + kNaoEInteiro.
inline constexpr std::string_view kNaoEInteiro = "' não é um número inteiro válido";
// An ordinal outside its enumeration: kValorInvalido + key + ": " + value.
inline constexpr std::string_view kValorInvalido = "Valor inválido para ";

// The voiding.
inline constexpr std::string_view kConfirmaAnular = "Confirma Anular a numeração dessa Nota ?";
inline constexpr std::string_view kCabConfirmacao = "Confirmação";
inline constexpr std::string_view kCabLendoConfiguracoes = "Lendo Configurações do Emissor";
inline constexpr std::string_view kNaoFoiPossivelLer =
    "Não foi Possível Ler as Configurações de Emissão";
inline constexpr std::string_view kTenteNovamente = "Tente Novamente, por Gentileza";
inline constexpr std::string_view kJustificativa = "Rejeitada pelo Fisco - SEFAZ";
inline constexpr std::string_view kModeloNFCe = "65";
inline constexpr std::string_view kPrefixoFalha = "ERR.";
inline constexpr std::string_view kMarcaRejeicao = "Rejeicao";
inline constexpr std::string_view kCabInutilizacao = "Inutilização";
inline constexpr std::string_view kPressioneEnter = "Pressione ENTER p/Encerrar";
// Caption of the engine's own plain message boxes (the screen's title).
inline constexpr std::string_view kCabMensagemEngine = "Inutilização de Numeração de NFe";

// Engine status shown while a call runs.
inline constexpr std::string_view kStatusServico = "Verificando Status do servico...";
inline constexpr std::string_view kStatusRecepcao = "Enviando dados da NFe...";
inline constexpr std::string_view kStatusRetRecepcao = "Recebendo dados da NFe...";
inline constexpr std::string_view kStatusCancelamento = "Enviando cancelamento de NFe...";
inline constexpr std::string_view kStatusInutilizacao = "Enviando pedido de Inutilização...";
inline constexpr std::string_view kStatusRecibo = "Consultando Recibo de Lote...";
inline constexpr std::string_view kStatusCadastro = "Consultando Cadastro...";
inline constexpr std::string_view kStatusEmail = "Enviando Email...";
inline constexpr std::string_view kStatusCCe = "Enviando Carta de Correção...";
inline constexpr std::string_view kStatusEvento = "Enviando Evento...";

}  // namespace fiscal::app_texts
