#pragma once
// Every text the command-line program can show, in one place.
#include <string_view>

namespace fiscal::cli_texts {

inline constexpr std::string_view kUso = "Uso: inutilizacao-cli <comando> [opções]";
inline constexpr std::string_view kComandos = "Comandos:";
inline constexpr std::string_view kComandoDesconhecido = "Comando desconhecido: ";  // + name
inline constexpr std::string_view kOpcaoDesconhecida = "Opção desconhecida: ";      // + option
// A word that is not an option name is not echoed: it may be a secret typed in the wrong place.
inline constexpr std::string_view kArgumentoInesperado = "Argumento inesperado na linha de comando";
inline constexpr std::string_view kOpcaoSemValor = "Opção sem valor: ";               // + option
inline constexpr std::string_view kOpcaoRepetida = "Opção repetida: ";                // + option
inline constexpr std::string_view kOpcaoObrigatoria = "Opção obrigatória ausente: ";  // + option
inline constexpr std::string_view kVariavelSenhaNaoDefinida =
    "Variável de ambiente da senha não definida: ";  // + variable name
inline constexpr std::string_view kEntradaVazia = "Nenhum XML recebido na entrada padrão";
inline constexpr std::string_view kErroLeituraEntrada = "Erro ao ler o XML da entrada padrão";
inline constexpr std::string_view kErroEscritaSaida = "Erro ao escrever o XML na saída padrão";

// Usage lines of the subcommands.
inline constexpr std::string_view kUsoAssinar =
    "assinar --pfx ARQUIVO [--senha-env VARIAVEL] --doc ELEMENTO --inf ELEMENTO < entrada.xml "
    "> assinado.xml";
inline constexpr std::string_view kUsoAnular =
    "anular --nota N --serie S --ano AAAA [--pasta PASTA]";
inline constexpr std::string_view kUsoPedido =
    "pedido --nota N --serie S --ano AAAA [--pasta PASTA] > pedido.xml";

// The voiding subcommands.
inline constexpr std::string_view kPastaNaoEncontrada = "Pasta não encontrada: ";  // + folder
inline constexpr std::string_view kRotuloProtocolo = "Protocolo: ";
inline constexpr std::string_view kRotuloStatus = "Status: ";
inline constexpr std::string_view kRotuloData = "Data: ";
inline constexpr std::string_view kRotuloMensagem = "Mensagem: ";

}  // namespace fiscal::cli_texts
