#include "app/FuncoesGerais.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/Texts.h"
#include "messages/TextFunctions.h"

namespace fiscal {

namespace fs = std::filesystem;

namespace {

// The text as an error message may show it: control characters replaced, long texts cut, so that
// a settings file full of garbage still gives a readable line.
std::string TextoParaMensagem(std::string_view texto) {
  constexpr std::size_t kMaximo = 40;
  std::string r;
  for (const char c : texto.substr(0, kMaximo))
    r += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  if (texto.size() > kMaximo) {
    // Never leave half of a UTF-8 sequence at the cut.
    while (!r.empty() && (static_cast<unsigned char>(r.back()) & 0xC0) == 0x80) r.pop_back();
    if (!r.empty() && static_cast<unsigned char>(r.back()) >= 0xC0) r.pop_back();
    r += "...";
  }
  return r;
}

}  // namespace

bool PastaExiste(const std::string& pasta) {
  if (pasta.empty()) return false;
  std::error_code ec;
  return fs::is_directory(fs::path(pasta), ec);
}

bool GarantePasta(const std::string& pasta, std::string_view /*modo*/) {
  if (PastaExiste(pasta)) return true;
  if (pasta.empty()) return false;
  std::error_code ec;
  fs::create_directories(fs::path(pasta), ec);
  return PastaExiste(pasta);
}

std::string DataAAMMDD(TDateTime data, std::string_view formatoDataCurta) {
  const std::string escrita = DateTimeToDisplay(formatoDataCurta, data);
  if (escrita.size() < 8) return "000000";
  const std::string ano = escrita.size() < 9 ? escrita.substr(6, 2) : escrita.substr(8, 2);
  return ano + escrita.substr(3, 2) + escrita.substr(0, 2);
}

std::string ZerosEsquerda(const std::string& texto, int largura) {
  const auto tamanho = static_cast<int>(texto.size());
  if (tamanho >= largura) return texto;
  return std::string(static_cast<std::size_t>(largura - tamanho), '0') + texto;
}

std::int32_t TextoParaInteiro(std::string_view texto) {
  std::string_view t = Trim(texto);
  const std::string_view original = t;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int32_t valor = 0;
  const char* fim = t.data() + t.size();
  // A second sign ("+-1", "--1") is no number.
  const bool sinalRepetido = !t.empty() && original.front() == '+' && t.front() == '-';
  const auto [ptr, ec] = std::from_chars(t.data(), fim, valor, 10);
  if (t.empty() || sinalRepetido || ec != std::errc() || ptr != fim)
    throw EConversaoInvalida("'" + TextoParaMensagem(texto) + std::string(app_texts::kNaoEInteiro));
  return valor;
}

}  // namespace fiscal
