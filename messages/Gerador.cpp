/*
 * Formats typed field values into XML text and collects the problems found as alert lines.
 * TValorCampo's conversions feed wCampo, which formats by field type, checks length and presence,
 * records alerts through wAlerta and appends the element through Escreve. wGrupo keeps the
 * indentation level inside FOpcoes and the FTagNivel path quoted in alerts, so groups must be
 * opened and closed in document order. SalvarArquivo writes the finished text through a temporary
 * file and a rename.
 */
#include "messages/Gerador.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "messages/CodeTables.h"
#include "messages/Exceptions.h"
#include "messages/Texts.h"

namespace fiscal {
namespace {

namespace txt = messages_texts;

// The search resumes after the inserted text, so that text is never rescanned: replacing "a" with
// "aa" in "aa" gives "aaaa". An empty `from` returns the text unchanged, which avoids an endless
// loop.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// Characters of a UTF-8 text (continuation bytes do not count).
std::size_t CharCount(std::string_view text) {
  // Only bytes of the form 10xxxxxx are skipped, so the two-byte "é" counts as one character.
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Zero padding to `width` characters that keeps a minus sign in front.
std::string ZeroPad(std::string text, std::size_t width) {
  const std::size_t len = CharCount(text);
  if (len >= width) return text;
  // The width includes the sign: "-5" at width 3 becomes "-05".
  const std::size_t at = (!text.empty() && text.front() == '-') ? 1 : 0;
  text.insert(at, width - len, '0');
  return text;
}

// Pads on the left and never cuts, so year 12345 keeps all five digits.
std::string Digits(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// The fields of `f` laid out by `order`: Y year (4 digits), M month, D day, h hour, n minute,
// s second (2 digits each); any other character is copied.
std::string FormatDate(const TDateTime::Fields& f, std::string_view order) {
  std::string out;
  for (char part : order) {
    switch (part) {
      case 'Y':
        out += Digits(f.year, 4);
        break;
      case 'M':
        out += Digits(f.month, 2);
        break;
      case 'D':
        out += Digits(f.day, 2);
        break;
      case 'h':
        out += Digits(f.hour, 2);
        break;
      case 'n':
        out += Digits(f.minute, 2);
        break;
      case 's':
        out += Digits(f.second, 2);
        break;
      default:
        out += part;
        break;
    }
  }
  return out;
}

bool IsAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whole-string integer parse of trimmed text; nullopt when it is not one.
std::optional<long long> ParseInteger(std::string_view text) {
  text = Trim(text);
  // std::from_chars takes no leading "+", so it is stripped here. A partial parse such as "12abc"
  // and an out-of-range value both give nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<double> ParseReal(std::string_view text) {
  std::string s(Trim(text));
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  // One decimal separator, "." or ",": the operator's decimal comma is accepted.
  if (s.find('.') == std::string::npos) {
    const auto comma = s.find(',');
    if (comma != std::string::npos && s.find(',', comma + 1) == std::string::npos) s[comma] = '.';
  }
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The isfinite test also rejects "inf" and "nan", which from_chars accepts.
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// "YYYY-MM-DD[Thh:nn[:ss]]" or "DD/MM/YYYY[ hh:nn[:ss]]".
std::optional<TDateTime> ParseDateTime(std::string_view text) {
  text = Trim(text);
  // Reads exactly `len` digits starting at `at`. It fails when that runs past the end or meets a
  // non-digit.
  auto num = [&](std::size_t at, std::size_t len) -> std::optional<int> {
    if (at + len > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  std::optional<int> y, m, d;
  // The layout is chosen by the separator positions alone. Field ranges are left to TryEncode, so
  // "31/02/2023" fails there.
  if (text.size() >= 10 && text[2] == '/' && text[5] == '/') {
    d = num(0, 2), m = num(3, 2), y = num(6, 4);
  } else if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    y = num(0, 4), m = num(5, 2), d = num(8, 2);
  } else {
    return std::nullopt;
  }
  if (!y || !m || !d) return std::nullopt;
  int hh = 0, nn = 0, ss = 0;
  // After the date, only "hh:nn" (16 characters) or "hh:nn:ss" (19 characters) are accepted.
  // Fractions or a zone suffix, as in "2023-01-01T10:00Z", make the whole text fail.
  if (text.size() > 10) {
    if (text[10] != 'T' && text[10] != ' ') return std::nullopt;
    const auto h = num(11, 2), n = num(14, 2);
    if (!h || !n || text.size() < 16 || text[13] != ':') return std::nullopt;
    hh = *h, nn = *n;
    if (text.size() > 16) {
      const auto s = num(17, 2);
      if (!s || text[16] != ':' || text.size() != 19) return std::nullopt;
      ss = *s;
    }
  }
  return TDateTime::TryEncode(*y, *m, *d, hh, nn, ss);
}

std::string RealToText(double v) {
  char buf[64];
  // to_chars without a format gives the shortest text that reads back to the same double: 0.1
  // gives "0.1" and 2.0 gives "2".
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

// True when `texto` begins with one of the names of `lista` ("|a|b|").
bool NaLista(std::string_view lista, std::string_view texto) {
  std::size_t start = 0;
  // The condition `<=` also checks the piece after the last bar. Empty pieces from the outer bars
  // are skipped. Matching is by prefix, so "|det|" also matches "detExport".
  while (start <= lista.size()) {
    std::size_t end = lista.find('|', start);
    if (end == std::string_view::npos) end = lista.size();
    const std::string_view nome = lista.substr(start, end - start);
    if (!nome.empty() && texto.starts_with(nome)) return true;
    start = end + 1;
  }
  return false;
}

int DecimalPlaces(TpcnTipoCampo tipo) {
  switch (tipo) {
    case tcDe2:
      return 2;
    case tcDe3:
      return 3;
    case tcDe4:
      return 4;
    case tcDe6:
      return 6;
    case tcDe8:
      return 8;
    case tcDe10:
      return 10;
    default:
      // Non-decimal types give 0. wCampo calls this only for the tcDe cases.
      return 0;
  }
}

// Closes its file descriptor on every road.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  int Get() const { return fd_; }
  // Setting fd_ to -1 keeps the destructor from closing a second time. The explicit Close returns
  // close's result, so errors can be checked there.
  int Close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

[[noreturn]] void RaiseSaveError(const std::string& caminho, int err) {
  throw EFiscalDFeException(std::string(txt::kFileWriteError) + caminho + " (" +
                            std::strerror(err) + ")");
}

// Writes `data` to `caminho` through a temporary file in the same folder, so that the named file
// is either the old one or the complete new one.
void WriteFileAtomically(const std::string& caminho, std::string_view data) {
  // The process id plus a counter shared by all calls gives distinct temporary names across
  // threads and processes. O_EXCL refuses an existing file, so only EEXIST leads to another
  // attempt, up to 100; any other error stops at once.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = caminho + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  // errno still holds the last open's error here.
  if (fd < 0) RaiseSaveError(caminho, errno);
  FileDescriptor file(fd);
  // Removes the temporary file before throwing. The destructor would only close the file, not
  // delete it.
  auto fail = [&](int err) {
    file.Close();
    ::unlink(temp.c_str());
    RaiseSaveError(caminho, err);
  };
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop continues from `done`. A write interrupted
  // by a signal is retried.
  while (done < data.size()) {
    const ssize_t n = ::write(file.Get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed and the close result checked before the rename, so a write error is
  // reported before the name is switched to the new file.
  if (::fsync(file.Get()) != 0) fail(errno);
  if (file.Close() != 0) fail(errno);
  if (::rename(temp.c_str(), caminho.c_str()) != 0) {
    // errno is saved first because unlink may change it.
    const int err = errno;
    ::unlink(temp.c_str());
    RaiseSaveError(caminho, err);
  }
}

}  // namespace

// --- TValorCampo ---

std::string TValorCampo::AsText() const {
  // Milliseconds are never shown. Day count 2.5 prints "01/01/1900 12:00:00" and 2.0 prints
  // "01/01/1900".
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(long long v) const { return std::to_string(v); }
    std::string operator()(double v) const { return RealToText(v); }
    std::string operator()(TDateTime v) const {
      const auto f = v.Decode();
      const bool semHora = f.hour == 0 && f.minute == 0 && f.second == 0;
      return FormatDate(f, semHora ? "D/M/Y" : "D/M/Y h:n:s");
    }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
  };
  return std::visit(Visitor{}, value_);
}

std::int32_t TValorCampo::AsInt32() const {
  // The range test runs in long double, before the cast, so a value outside int32, NaN or infinity
  // gives 0 instead of an out-of-range conversion.
  auto fit = [](long double v) -> std::int32_t {
    if (!std::isfinite(static_cast<double>(v)) || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
      return 0;
    }
    return static_cast<std::int32_t>(v);
  };
  struct Visitor {
    decltype(fit)& f;
    std::int32_t operator()(const std::string& s) const {
      const auto v = ParseInteger(s);
      return v ? f(static_cast<long double>(*v)) : 0;
    }
    std::int32_t operator()(long long v) const { return f(static_cast<long double>(v)); }
    // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. A date-time gives
    // its whole day count.
    std::int32_t operator()(double v) const { return f(std::round(static_cast<long double>(v))); }
    std::int32_t operator()(TDateTime v) const { return f(std::trunc(v.Days())); }
    std::int32_t operator()(bool v) const { return v ? 1 : 0; }
  };
  return std::visit(Visitor{fit}, value_);
}

double TValorCampo::AsReal() const {
  struct Visitor {
    double operator()(const std::string& s) const { return ParseReal(s).value_or(0.0); }
    double operator()(long long v) const { return static_cast<double>(v); }
    double operator()(double v) const { return std::isfinite(v) ? v : 0.0; }
    double operator()(TDateTime v) const { return v.Days(); }
    double operator()(bool v) const { return v ? 1.0 : 0.0; }
  };
  return std::visit(Visitor{}, value_);
}

TDateTime TValorCampo::AsDateTime() const {
  struct Visitor {
    TDateTime operator()(const std::string& s) const {
      return ParseDateTime(s).value_or(TDateTime());
    }
    TDateTime operator()(long long v) const { return TDateTime::FromDays(static_cast<double>(v)); }
    TDateTime operator()(double v) const {
      return std::isfinite(v) ? TDateTime::FromDays(v) : TDateTime();
    }
    TDateTime operator()(TDateTime v) const { return v; }
    // A boolean never converts to a date.
    TDateTime operator()(bool) const { return TDateTime(); }
  };
  const TDateTime when = std::visit(Visitor{}, value_);
  // Outside the years 1 to 9999 a day count is no date at all.
  return std::fabs(when.Days()) < 2958466.0 ? when : TDateTime();
}

bool TValorCampo::AsBool() const {
  struct Visitor {
    bool operator()(const std::string& s) const {
      // " 1 " and "TRUE" are true, while "yes" and "2" are false.
      const std::string t(Trim(s));
      return EqualsIgnoreAsciiCase(t, "true") || t == "1";
    }
    bool operator()(long long v) const { return v != 0; }
    bool operator()(double v) const { return v != 0.0; }
    bool operator()(TDateTime v) const { return !v.IsZero(); }
    bool operator()(bool v) const { return v; }
  };
  return std::visit(Visitor{}, value_);
}

bool TValorCampo::IsEmptyText() const {
  // Only the text alternative counts: the number 0 is not empty text, and neither is "   ".
  const auto* s = std::get_if<std::string>(&value_);
  return s != nullptr && s->empty();
}

// --- TGerador ---

std::string TGerador::Identacao() const {
  // The product is taken in long long. A negative level gives no indentation.
  const long long n = static_cast<long long>(FOpcoes.TamanhoIdentacao) * FOpcoes.NivelIdentacao;
  return std::string(n > 0 ? static_cast<std::size_t>(n) : 0, ' ');
}

void TGerador::Escreve(std::string_view texto) {
  // With indentation, each written piece becomes its own line ending in CRLF. Without it, pieces
  // are joined directly.
  if (FOpcoes.IdentarXML) {
    FArquivoFormatoXML += Identacao();
    FArquivoFormatoXML += texto;
    FArquivoFormatoXML += "\r\n";
  } else {
    FArquivoFormatoXML += texto;
  }
}

void TGerador::wGrupo(std::string_view tag, std::string_view id, bool identar) {
  // The prefix goes after the slash: with prefix "p:", "/ide" becomes "/p:ide".
  const bool fecha = !tag.empty() && tag.front() == '/';
  const std::string texto =
      fecha ? "/" + FPrefixo + std::string(tag.substr(1)) : FPrefixo + std::string(tag);
  // Set on closing as well as opening, so an empty id clears it.
  FIDNivel = AsciiUpper(id);

  if (!NaLista(FIgnorarTagNivel, texto)) {
    if (!fecha) {
      // The path keeps the whole start-tag text, attributes included, such as "<det nItem=\"1\">".
      FTagNivel += "<" + texto + ">";
    } else {
      const std::string nome = texto.substr(1);
      // A det start tag usually carries attributes, so its plain form would not be found.
      // Everything from the first "<det" is cut off instead. For other groups the first plain
      // "<name>" is removed, and the path is unchanged when it is missing.
      if (nome.starts_with("det")) {
        const auto pos = FTagNivel.find("<det");
        FTagNivel.resize(pos == std::string::npos ? 0 : pos);
      } else {
        const std::string marca = "<" + nome + ">";
        const auto pos = FTagNivel.find(marca);
        if (pos != std::string::npos) FTagNivel.erase(pos, marca.size());
      }
    }
  }

  // The level drops before a closing tag is written, so the tag lines up with its start tag.
  // `texto` still starts with "/" here, so only list names written with the slash give the extra
  // step.
  if (fecha) {
    if (identar) --FOpcoes.NivelIdentacao;
    if (NaLista(FIgnorarTagIdentacao, texto)) --FOpcoes.NivelIdentacao;
  }
  Escreve("<" + texto + ">");
  // The level rises after the start tag, so only the children are indented further.
  if (!fecha && identar) ++FOpcoes.NivelIdentacao;
}

void TGerador::wCampo(TpcnTipoCampo tipo, std::string_view id, std::string_view tag,
                      std::int16_t min, std::int16_t max, std::int16_t ocorrencias,
                      const TValorCampo& valor, std::string_view descricao, bool parseTextoXML,
                      std::string_view atributo) {
  // A negative count returns before any alert or output.
  if (ocorrencias < 0) return;
  const bool obrigatorio = ocorrencias >= 1;
  id = Trim(id);
  atributo = Trim(atributo);
  const std::string nomeTag = FPrefixo + std::string(Trim(tag));
  // Widened to long so that the extra separator position in the decimal cases cannot overflow
  // int16.
  long wMin = min;
  long wMax = max;
  std::string conteudo;
  bool vazio = false;

  auto data = [&](std::string_view ordem) {
    const TDateTime when = valor.AsDateTime();
    // Empty when the day part is zero, so a time-only value on the zero day counts as absent.
    vazio = when.DatePart().IsZero();
    if (!vazio) conteudo = FormatDate(when.Decode(), ordem);
  };
  auto hora = [&](std::string_view ordem) {
    const auto f = valor.AsDateTime().Decode();
    // Midnight counts as empty. Milliseconds are ignored.
    vazio = f.hour == 0 && f.minute == 0 && f.second == 0;
    if (!vazio) conteudo = FormatDate(f, ordem);
  };

  switch (tipo) {
    case tcStr:
    case tcNumStr:
      conteudo = Trim(valor.AsText());
      vazio = conteudo.empty();
      // tcNumStr keeps the text trimmed and zero-pads it to `min`: "42" with min 5 becomes
      // "00042".
      if (tipo == tcNumStr && !vazio)
        conteudo = ZeroPad(conteudo, static_cast<std::size_t>(std::max(0L, wMin)));
      break;
    case tcStrOrig:
      conteudo = valor.AsText();
      vazio = conteudo.empty();
      break;
    case tcInt: {
      const std::int32_t v = valor.AsInt32();
      conteudo = ZeroPad(std::to_string(v), static_cast<std::size_t>(std::max(0L, wMin)));
      // An optional zero is omitted. A required zero is written padded, for example "000" with min
      // 3, and gives no alert.
      vazio = v == 0 && ocorrencias == 0;
      break;
    }
    case tcDat:
      data("Y-M-D");
      break;
    case tcDatCFe:
      data("YMD");
      break;
    case tcDatVcto:
      data("D/M/Y");
      break;
    case tcDatHor:
      data("Y-M-DTh:n:s");
      break;
    case tcDatHorCFe:
      data("YMDhns");
      break;
    case tcHor:
      hora("h:n:s");
      break;
    case tcHorCFe:
      hora("hns");
      break;
    case tcEsp:
      conteudo = Trim(valor.AsText());
      // Emptiness is judged on the untrimmed value, so text made only of spaces counts as present
      // and is written empty.
      vazio = valor.IsEmptyText();
      // An absent optional field is not malformed; everything else must be digits only.
      if ((obrigatorio || !conteudo.empty()) && !IsAllDigits(conteudo)) {
        wAlerta(id, nomeTag, descricao, txt::kAlertInvalidContent);
      }
      break;
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe6:
    case tcDe8:
    case tcDe10: {
      const int casas = DecimalPlaces(tipo);
      const double v = valor.AsReal();
      conteudo = FormatDecimal(FOpcoes.DecimalChar, DecimalMask(casas), v);
      // With SuprimirDecimais, an all-zero fraction is dropped ("12.00" becomes "12", "12.50"
      // stays) and the separator counts toward the limits. Otherwise min and max grow by one for
      // the separator, so they count digits only.
      if (FOpcoes.SuprimirDecimais) {
        const auto sep = conteudo.find(FOpcoes.DecimalChar);
        if (sep != std::string::npos &&
            conteudo.find_first_not_of('0', sep + 1) == std::string::npos) {
          conteudo.resize(sep);
        }
      } else {
        ++wMin;
        ++wMax;
      }
      conteudo = ZeroPad(conteudo, static_cast<std::size_t>(std::max(0L, wMin)));
      // An optional zero is omitted, while a required zero is written in full, such as "0.00".
      vazio = v == 0.0 && ocorrencias == 0;
      break;
    }
    case tcBoolStr:
      // vazio stays false, so a boolean is always written.
      conteudo = valor.AsBool() ? "true" : "false";
      break;
  }

  // Counted in UTF-8 characters, not bytes.
  const long tamanho = static_cast<long>(CharCount(conteudo));
  std::string alerta;
  // "Too long" overrides the other two alerts. "No value" needs min > 0, so a required field with
  // min 0 may be empty without an alert. Example: "ab" with min 3 gives "too short".
  if (obrigatorio && vazio && wMin > 0) {
    alerta = txt::kAlertNoValue;
  } else if (!conteudo.empty() && tamanho < wMin) {
    alerta = txt::kAlertTooShort;
  }
  if (tamanho > wMax) alerta = txt::kAlertTooLong;
  // The offending value is quoted unless the alert is "no value" or the value is empty.
  if (!alerta.empty() && alerta != txt::kAlertNoValue && !vazio) {
    alerta += " [" + valor.AsText() + "]";
  }
  // wAlerta ignores a blank alert, so it is called unconditionally.
  wAlerta(id, nomeTag, descricao, alerta);

  // When only validating, alerts are still recorded but nothing is written.
  if (FOpcoes.SomenteValidar) return;
  const std::string attr = atributo.empty() ? std::string() : " " + std::string(atributo);
  // A required empty field becomes an empty element, either "<x/>" or "<x></x>". An optional empty
  // field writes nothing.
  if (obrigatorio && vazio) {
    Escreve(FOpcoes.TagVaziaNoFormatoResumido ? "<" + nomeTag + attr + "/>"
                                              : "<" + nomeTag + attr + "></" + nomeTag + ">");
  } else if (!vazio) {
    const std::string escrito =
        parseTextoXML ? FilterXmlText(FOpcoes.RetirarEspacos, conteudo, FOpcoes.RetirarAcentos,
                                      true, FOpcoes.QuebraLinha)
                      : conteudo;
    Escreve("<" + nomeTag + attr + ">" + escrito + "</" + nomeTag + ">");
  }
}

void TGerador::wAlerta(std::string_view id, std::string_view tag, std::string_view descricao,
                       std::string_view alerta) {
  if (Trim(alerta).empty()) return;
  // Placeholders are replaced in order, each on the text produced by the previous step.
  std::string linha = FOpcoes.FormatoAlerta;
  linha = ReplaceAll(std::move(linha), "%TAGNIVEL%", FTagNivel);
  linha = ReplaceAll(std::move(linha), "%TAG%", tag);
  linha = ReplaceAll(std::move(linha), "%ID%", id);
  linha = ReplaceAll(std::move(linha), "%MSG%", alerta);
  linha = ReplaceAll(std::move(linha), "%DESCRICAO%", Trim(descricao));
  FListaDeAlertas.push_back(std::move(linha));
}

// Bypasses indentation and the CRLF line ending.
void TGerador::wTexto(std::string_view texto) { FArquivoFormatoXML += texto; }

void TGerador::wCampoCNPJCPF(std::string_view id1, std::string_view id2, std::string_view cnpjCpf,
                             bool obrigatorio, bool preencheZeros) {
  std::string numero = KeepDigits(Trim(cnpjCpf));
  const std::int16_t ocorrencias = obrigatorio ? 1 : 0;
  // 1 to 11 digits are treated as a CPF and padded to 11 when `preencheZeros` is set. Otherwise
  // the number goes to CNPJ, padded to 14 when it is required or present and not already 14 long.
  // An empty optional number therefore writes nothing.
  if (!numero.empty() && numero.size() <= 11) {
    if (preencheZeros) numero = PadLeftTo(numero, 11, '0');
    wCampo(tcStr, id2, "CPF", 0, 11, ocorrencias, numero, "CPF");
    if (!IsValidCPF(numero)) wAlerta(id2, "CPF", "CPF", txt::kAlertInvalidContent);
  } else {
    if (preencheZeros && (obrigatorio || !numero.empty()) && numero.size() != 14) {
      numero = PadLeftTo(numero, 14, '0');
    }
    wCampo(tcStr, id1, "CNPJ", 0, 14, ocorrencias, numero, "CNPJ");
    if (!numero.empty() && !IsValidCNPJ(numero)) {
      wAlerta(id1, "CNPJ", "CNPJ", txt::kAlertInvalidContent);
    }
  }
  // Catches lengths left as they are when padding is off, such as 12 digits. The alert names both
  // ids joined by "-".
  if (numero.size() != 0 && numero.size() != 11 && numero.size() != 14) {
    wAlerta(std::string(id1) + "-" + std::string(id2), "CNPJ-CPF", "CNPJ/CPF",
            txt::kAlertInvalidContent);
  }
}

void TGerador::wCampoDocumento(std::string_view id, std::string_view tag, std::string_view numero,
                               std::size_t tamanho, std::string_view descricao, int cPais,
                               bool obrigatorio, bool (*valido)(std::string_view)) {
  constexpr int kBrasil = 1058;
  // Outside Brazil the tag is written empty as a required field with min 0, so no alert is raised.
  if (cPais != kBrasil) {
    wCampo(tcStr, id, tag, 0, 0, 1, "");
    return;
  }
  const std::string digitos = KeepDigits(Trim(numero));
  const auto n = static_cast<std::int16_t>(tamanho);
  // tcEsp with min = max = `tamanho` flags any other length. The check-digit validator then runs
  // whenever the number is required or present.
  wCampo(tcEsp, id, tag, n, n, obrigatorio ? 1 : 0, digitos, descricao);
  if ((obrigatorio || !digitos.empty()) && !valido(digitos)) {
    wAlerta(id, tag, descricao, txt::kAlertInvalidContent);
  }
}

void TGerador::wCampoCNPJ(std::string_view id, std::string_view cnpj, int cPais, bool obrigatorio) {
  wCampoDocumento(id, "CNPJ", cnpj, 14, "CNPJ(MF)", cPais, obrigatorio, &IsValidCNPJ);
}

void TGerador::wCampoCPF(std::string_view id, std::string_view cpf, int cPais, bool obrigatorio) {
  wCampoDocumento(id, "CPF", cpf, 11, "CPF", cPais, obrigatorio, &IsValidCPF);
}

bool TGerador::SalvarArquivo(const std::string& caminhoArquivo, TpcnFormatoGravacao formato) const {
  // Always returns true, because a failure throws from WriteFileAtomically.
  const std::string& texto = formato == fgTXT ? FArquivoFormatoTXT : FArquivoFormatoXML;
  WriteFileAtomically(caminhoArquivo, texto + "\n");
  return true;
}

}  // namespace fiscal
