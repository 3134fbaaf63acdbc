#pragma once
// Every text the engine layer (component, configuration, service address table) can show, in
// one place.
#include <string_view>

namespace fiscal::engine_texts {

// Saving XML files.
inline constexpr std::string_view kNomeArquivoNaoInformado = "Nome de arquivo não informado";
inline constexpr std::string_view kErroAoSalvar = "Erro ao salvar.";
// A folder that cannot be created: kPastaNaoCriada + folder (+ " (" + system reason + ")").
inline constexpr std::string_view kPastaNaoCriada = "Não foi possível criar a pasta: ";
// A file that cannot be written: kArquivoNaoGravado + path (+ " (" + system reason + ")").
inline constexpr std::string_view kArquivoNaoGravado = "Não foi possível gravar o arquivo: ";
// A file that cannot be read: kArquivoNaoLido + path.
inline constexpr std::string_view kArquivoNaoLido = "Não foi possível ler o arquivo: ";

// Log line written before an error is raised: kPrefixoErroLog + message.
inline constexpr std::string_view kPrefixoErroLog = "ERRO: ";

// Configuration.
inline constexpr std::string_view kFormatoAlertaPadrao =
    "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
// A model ordinal outside the enumeration: kModeloInvalido + ordinal.
inline constexpr std::string_view kModeloInvalido = "Valor inválido para TpcnModeloDF: ";

// Service address table. Quoted names are placed between the parts.
inline constexpr std::string_view kModeloDFeVazio = "ModeloDFe não pode ser vazio";
inline constexpr std::string_view kUFVazia = "UF não pode ser vazia";
// kRedirecionamentoCircular + section + kNoArquivo + resource name + "\""
inline constexpr std::string_view kRedirecionamentoCircular =
    "Redirecionamento circular detectado: Sessão \"";
// kSessao + section + kSessaoNaoEncontrada + resource name + "\""
inline constexpr std::string_view kSessao = "Sessão \"";
inline constexpr std::string_view kSessaoNaoEncontrada = "\", não encontrada no arquivo \"";
// kURLParaServico + service + kURLNaoEncontrada + section + kNoArquivo + resource name + "\""
inline constexpr std::string_view kURLParaServico = "URL para o serviço \"";
inline constexpr std::string_view kURLNaoEncontrada = "\" não encontrada na sessão \"";
inline constexpr std::string_view kNoArquivo = "\" no arquivo \"";
// kNenhumSchema + CR LF + folder
inline constexpr std::string_view kNenhumSchema = "Nenhum arquivo de Schema encontrado na pasta: ";

}  // namespace fiscal::engine_texts
