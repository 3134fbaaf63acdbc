#include "messages/Leitor.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "messages/Exceptions.h"
#include "messages/TextFunctions.h"
#include "messages/Texts.h"
#include "messages/Win1252.h"

namespace fiscal {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::string Cat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return s;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// A namespace prefix that some authorities put on every element ("<ns2:retInutNFe ...>"): the
// prefix of the first start tag named `tag` with one, or empty when there is none.
std::string FindElementPrefix(std::string_view text, std::string_view tag) {
  const std::string needle = Cat(":", tag);
  for (std::size_t p = text.find(needle); p != npos; p = text.find(needle, p + 1)) {
    const std::size_t after = p + needle.size();
    if (after < text.size() && text[after] != '>' && text[after] != ' ' && text[after] != '/' &&
        text[after] != '\t' && text[after] != '\r' && text[after] != '\n')
      continue;
    std::size_t b = p;
    while (b > 0 && IsNameChar(text[b - 1])) --b;
    if (b == p || b == 0 || text[b - 1] != '<') continue;
    return std::string(text.substr(b, p - b));
  }
  return {};
}

// The prefix of the group's own start tag ("ns2" for "<ns2:infInut>"), or empty.
std::string_view StartTagPrefix(std::string_view group) {
  if (group.empty() || group[0] != '<') return {};
  std::size_t i = 1;
  while (i < group.size() && IsNameChar(group[i])) ++i;
  if (i == 1 || i >= group.size() || group[i] != ':') return {};
  return group.substr(1, i - 1);
}

// Where the `item`-th group lies in `text`: [start, end). Empty when there is none.
std::optional<std::pair<std::size_t, std::size_t>> LocateGroup(std::string_view text,
                                                               std::string_view inicio,
                                                               std::string_view fim, int item) {
  const std::string closeTag = Cat("</", fim, ">");
  std::size_t base = 0;
  for (int k = 1; k < item; ++k) {
    const std::size_t p = text.find(closeTag, base);
    if (p == npos) return std::nullopt;
    base = p + closeTag.size();
  }
  std::size_t end = text.size();
  if (const std::size_t p = text.find(closeTag, base); p != npos) {
    end = p + closeTag.size();
  } else {
    const std::string openClose = Cat("</", fim, ":");
    if (const std::size_t q = text.find(openClose, base); q != npos) end = q + openClose.size();
  }
  const std::string_view window = text.substr(base, end - base);
  std::size_t start = window.find(Cat("<", inicio, ">"));
  if (start == npos) start = window.find(Cat("<", inicio, " "));
  if (start == npos) start = window.find(Cat("<", inicio, ":"));
  if (start == npos) return std::nullopt;
  return std::make_pair(base + start, end);
}

// Decimal digits only, as an int; empty when the text is not such a number or overflows.
std::optional<int> ParseDigits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  int v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Characters [from, from + len) of `s`, clamped to the text (the shorter part when it is short).
std::string_view Part(std::string_view s, std::size_t from, std::size_t len) {
  if (from >= s.size()) return {};
  return s.substr(from, len);
}

[[noreturn]] void RaiseDateTime(std::string_view content) {
  throw EFiscalDFeException(Cat(messages_texts::kInvalidDateTime, content));
}

// A date or time field: exactly `len` digits at `from`.
int FieldNumber(std::string_view content, std::size_t from, std::size_t len) {
  const std::string_view digits = Part(content, from, len);
  const auto v = digits.size() == len ? ParseDigits(digits) : std::nullopt;
  if (!v) RaiseDateTime(content);
  return *v;
}

TDateTime Encode(std::string_view content, int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  const auto dt = TDateTime::TryEncode(y, mo, d, h, mi, s);
  if (!dt) RaiseDateTime(content);
  return *dt;
}

TDateTime ReadDateTime(TpcnTipoCampo tipo, std::string_view c) {
  switch (tipo) {
    case tcDat:
      return Encode(c, FieldNumber(c, 0, 4), FieldNumber(c, 5, 2), FieldNumber(c, 8, 2));
    case tcDatHor: {
      // Both forms keep the time at the same positions: "DD/MM/YYYY hh:nn:ss" and
      // "YYYY-MM-DDThh:nn:ss". A time-zone offset after the seconds is ignored.
      const bool slashed = c.find('/') != npos;
      const int year = slashed ? FieldNumber(c, 6, 4) : FieldNumber(c, 0, 4);
      const int month = slashed ? FieldNumber(c, 3, 2) : FieldNumber(c, 5, 2);
      const int day = slashed ? FieldNumber(c, 0, 2) : FieldNumber(c, 8, 2);
      const int hour = FieldNumber(c, 11, 2);
      const int minute = FieldNumber(c, 14, 2);
      // Seconds are optional: without their ":" the text after the minutes is an offset.
      const int second = Part(c, 16, 1) == ":" ? ParseDigits(Part(c, 17, 2)).value_or(0) : 0;
      return Encode(c, year, month, day, hour, minute, second);
    }
    case tcHor:
      return Encode(c, 1899, 12, 30, FieldNumber(c, 0, 2), FieldNumber(c, 3, 2),
                    FieldNumber(c, 6, 2));
    case tcDatCFe:
      return Encode(c, FieldNumber(c, 0, 4), FieldNumber(c, 4, 2), FieldNumber(c, 6, 2));
    case tcHorCFe:
      return Encode(c, 1899, 12, 30, FieldNumber(c, 0, 2), FieldNumber(c, 2, 2),
                    FieldNumber(c, 4, 2));
    case tcDatVcto:
      return Encode(c, FieldNumber(c, 6, 4), FieldNumber(c, 3, 2), FieldNumber(c, 0, 2));
    case tcDatHorCFe:
      return Encode(c, FieldNumber(c, 0, 4), FieldNumber(c, 4, 2), FieldNumber(c, 6, 2),
                    FieldNumber(c, 8, 2), FieldNumber(c, 10, 2), FieldNumber(c, 12, 2));
    default:
      return TDateTime();
  }
}

// Every "." and "," counts as a decimal separator; all but the last are dropped.
double ReadDecimal(std::string_view c) {
  const std::size_t last = c.find_last_of(".,");
  std::string s;
  s.reserve(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] == '.' || c[i] == ',') {
      if (i == last) s += '.';
    } else {
      s += c[i];
    }
  }
  std::string_view v = s;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  double d = 0;
  const auto res = std::from_chars(v.data(), v.data() + v.size(), d);
  if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return 0.0;
  return d;
}

bool EndsWithMarker(const std::string& s) {
  return s.size() >= 3 && s.compare(s.size() - 3, 3, "&#x") == 0;
}

// Every "&#x" dropped, including those that a drop forms with the characters around it.
std::string DropMarkers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (EndsWithMarker(out)) out.resize(out.size() - 3);
  }
  return out;
}

// Hexadecimal character references, replaced left to right until no "&#x" remains. A reference
// runs from "&#x" to the first ";" (or to the end of the text); it is replaced by the characters
// whose Windows-1252 bytes its digits spell (two per byte, an odd last one dropped), or by the
// digits themselves when they are not all hexadecimal. A replacement is read again together
// with the two characters before it, so a reference that it forms with the text around it is
// replaced too. A reference that runs past the start of the next one is not hexadecimal: its
// marker goes, its ";" (owed, the first one after the next marker's own skipped ones) goes too.
// Ordinary texts are read about twice; crafted chains of markers could make that quadratic, so
// past a budget linear in the text the remaining markers are simply dropped.
std::string ReplaceHexReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Produced text still to be read, in front of text[i], kept reversed (next char at the back).
  std::string pending;
  std::size_t i = 0;
  std::size_t owed = 0;
  std::size_t budget = 8 * text.size() + 64;
  auto more = [&] { return !pending.empty() || i < text.size(); };
  auto take = [&]() -> char {
    --budget;
    if (pending.empty()) return text[i++];
    const char c = pending.back();
    pending.pop_back();
    return c;
  };
  auto giveUp = [&](std::string head) {
    head.append(pending.rbegin(), pending.rend());
    head.append(text.substr(i));
    return DropMarkers(head);
  };
  while (more()) {
    if (budget == 0) return giveUp(std::move(out));
    out += take();
    if (!EndsWithMarker(out)) continue;
    out.resize(out.size() - 3);
    std::string digits;
    bool runsIntoNext = false;
    while (more()) {
      if (budget == 0) return giveUp(out + "&#x" + digits);
      const char c = take();
      if (c == ';') {
        if (owed == 0) break;
        --owed;
        continue;
      }
      digits += c;
      if (EndsWithMarker(digits)) {
        runsIntoNext = true;
        break;
      }
    }
    bool hex = !runsIntoNext;
    for (char c : digits) hex = hex && IsHexDigit(c);
    std::string replacement;
    if (runsIntoNext) {
      ++owed;
      replacement = std::move(digits);
    } else if (hex) {
      std::string bytes;
      for (std::size_t k = 0; k + 1 < digits.size(); k += 2)
        bytes += static_cast<char>(HexValue(digits[k]) * 16 + HexValue(digits[k + 1]));
      replacement = Win1252ToUtf8(bytes);
    } else {
      replacement = std::move(digits);
    }
    const std::size_t back = std::min<std::size_t>(2, out.size());
    replacement.insert(0, out, out.size() - back, back);
    out.resize(out.size() - back);
    pending.append(replacement.rbegin(), replacement.rend());
  }
  return out;
}

}  // namespace

std::string TValorLido::AsString() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  if (const auto* n = std::get_if<int>(&value_)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&value_)) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, res.ptr);
  }
  const TDateTime dt = std::get<TDateTime>(value_);
  return dt.IsZero() ? std::string() : DateTimeToDisplay("yyyy-mm-dd\"T\"hh:nn:ss", dt);
}

int TValorLido::AsInteger() const {
  if (const auto* s = std::get_if<std::string>(&value_)) {
    const std::string_view t = Trim(*s);
    int v = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    return res.ec == std::errc() && res.ptr == t.data() + t.size() ? v : 0;
  }
  if (const auto* n = std::get_if<int>(&value_)) return *n;
  if (const auto* d = std::get_if<double>(&value_)) {
    return *d >= -2147483648.0 && *d < 2147483648.0 ? static_cast<int>(*d) : 0;
  }
  return static_cast<int>(std::get<TDateTime>(value_).Days());
}

double TValorLido::AsFloat() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return ReadDecimal(Trim(*s));
  if (const auto* n = std::get_if<int>(&value_)) return *n;
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  return std::get<TDateTime>(value_).Days();
}

TDateTime TValorLido::AsDateTime() const {
  if (const auto* dt = std::get_if<TDateTime>(&value_)) return *dt;
  if (const auto* n = std::get_if<int>(&value_)) return TDateTime::FromDays(*n);
  if (const auto* d = std::get_if<double>(&value_)) return TDateTime::FromDays(*d);
  return TDateTime();
}

bool TLeitor::CarregarArquivo(const std::string& caminhoArquivo) {
  std::ifstream in(caminhoArquivo, std::ios::binary);
  if (!in) throw EFiscalDFeException(Cat(messages_texts::kFileReadError, caminhoArquivo));
  std::ostringstream raw;
  raw << in.rdbuf();
  if (in.bad()) throw EFiscalDFeException(Cat(messages_texts::kFileReadError, caminhoArquivo));
  // Lines are kept as lines, each ended by CR LF, whatever break the file used.
  const std::string text = raw.str();
  std::string joined;
  joined.reserve(text.size() + text.size() / 16);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t br = text.find_first_of("\r\n", i);
    const std::size_t end = br == npos ? text.size() : br;
    joined.append(text, i, end - i).append("\r\n");
    if (br == npos) break;
    i = br + 1;
    if (text[br] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  FArquivo = std::move(joined);
  return true;
}

bool TLeitor::CarregarArquivo(std::istream& stream) {
  std::ostringstream raw;
  raw << stream.rdbuf();
  FArquivo = raw.str();
  return true;
}

const std::string& TLeitor::Nivel(int nivel) const {
  static const std::string kEmpty;
  return nivel >= 0 && nivel < kNiveis ? FNivel[static_cast<std::size_t>(nivel)] : kEmpty;
}

std::string TLeitor::rExtrai(int nivel, std::string_view tagInicio, std::string_view tagFim,
                             int item) {
  FNivel[0] = FArquivo;
  if (nivel < 1 || nivel >= kNiveis || tagInicio.empty()) {
    FGrupo.clear();
    return {};
  }
  const std::string_view source = FNivel[static_cast<std::size_t>(nivel - 1)];
  const std::string_view fim = Trim(tagFim).empty() ? tagInicio : Trim(tagFim);
  item = item < 1 ? 1 : item;

  auto found = LocateGroup(source, tagInicio, fim, item);
  if (!found && tagInicio.find(':') == npos) {
    // Every element may carry the same namespace prefix; the closing tag then carries it too.
    const std::string prefix = FindElementPrefix(source, tagInicio);
    if (!prefix.empty()) {
      const std::string inicio = Cat(prefix, ":", tagInicio);
      const std::string fimPrefixado = fim.find(':') == npos ? Cat(prefix, ":", fim) : "";
      found = LocateGroup(source, inicio, fimPrefixado.empty() ? fim : fimPrefixado, item);
    }
  }
  if (!found) {
    FGrupo.clear();
    return {};
  }
  std::string group(TrimRight(source.substr(found->first, found->second - found->first)));
  FNivel[static_cast<std::size_t>(nivel)] = group;
  FGrupo = group;
  return group;
}

TValorLido TLeitor::rCampo(TpcnTipoCampo tipo, std::string_view tag, std::string_view tagParada) {
  const std::string_view name = Trim(tag);
  const std::string_view stop = Trim(tagParada);
  const std::string upperGroup = AsciiUpper(FGrupo);

  std::string open = AsciiUpper(Cat("<", name, ">"));
  std::string close = AsciiUpper(Cat("</", name, ">"));
  std::size_t a = upperGroup.find(open);
  if (a == npos && upperGroup.find(close) == npos && name.find(':') == npos) {
    // A group whose own tag carries a namespace prefix has its fields under the same prefix.
    const std::string_view prefix = StartTagPrefix(FGrupo);
    if (!prefix.empty()) {
      open = AsciiUpper(Cat("<", prefix, Cat(":", name, ">")));
      close = AsciiUpper(Cat("</", prefix, Cat(":", name, ">")));
      a = upperGroup.find(open);
    }
  }
  std::size_t b;
  if (!stop.empty()) {
    std::string stopOpen = AsciiUpper(Cat("<", stop, ">"));
    b = upperGroup.find(stopOpen);
    if (b == npos && stop.find(':') == npos && !StartTagPrefix(FGrupo).empty())
      b = upperGroup.find(AsciiUpper(Cat("<", StartTagPrefix(FGrupo), Cat(":", stop, ">"))));
    if (b == npos) b = a;
  } else {
    b = upperGroup.find(close);
  }

  // Positions as counted from 1, 0 for "not found", so that "b before a" reads as written.
  const auto pos1 = [](std::size_t p) { return p == npos ? std::size_t{0} : p + 1; };
  std::string_view content;
  if (pos1(b) >= pos1(a)) {
    std::size_t start = npos;
    if (a != npos) {
      start = a + open.size();
    } else if (b != npos && b > 0) {
      // A start tag with attributes: the content follows its ">".
      const std::size_t gt = std::string_view(FGrupo).substr(0, b).rfind('>');
      if (gt != npos) start = gt + 1;
    }
    if (start != npos) {
      const std::size_t end = upperGroup.find(close, start);
      if (end != npos) content = Trim(std::string_view(FGrupo).substr(start, end - start));
    }
  }

  switch (tipo) {
    case tcStr:
      return TValorLido(Unescape(content));
    case tcEsp:
      return TValorLido(std::string(content));
    case tcInt: {
      return TValorLido(ParseDigits(KeepDigits(content)).value_or(0));
    }
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe6:
    case tcDe8:
    case tcDe10:
      return TValorLido(content.empty() ? 0.0 : ReadDecimal(content));
    case tcDat:
    case tcDatHor:
    case tcHor:
    case tcDatCFe:
    case tcHorCFe:
    case tcDatVcto:
    case tcDatHorCFe:
      return TValorLido(content.empty() ? TDateTime() : ReadDateTime(tipo, content));
    case tcBoolStr:
    case tcStrOrig:
    case tcNumStr:
      break;
  }
  throw EFiscalDFeException(Cat(messages_texts::kTagPrefix, AsciiUpper(name),
                                Cat(messages_texts::kTagInvalidContent, content)));
}

std::string TLeitor::rAtributo(std::string_view atributo, std::string_view tag) {
  const std::string_view name = Trim(atributo);
  if (name.empty()) return {};
  const std::string_view group = FGrupo;
  std::size_t from = 0;
  if (!tag.empty()) {
    if (const std::size_t t = group.find(tag); t != npos) from = t;
  }
  std::size_t p = npos;
  std::size_t len = 0;
  if (name.back() == '=') {
    p = group.find(name, from);
    len = name.size();
  } else {
    for (const char* sep : {"=", " "}) {
      const std::string key = Cat(name, sep);
      p = group.find(key, from);
      len = key.size();
      if (p != npos) break;
    }
  }
  if (p == npos) return {};
  std::size_t i = p + len;
  while (i < group.size() && group[i] == ' ') ++i;
  const std::size_t dq = group.find('"', i);
  const std::size_t ap = group.find('\'', i);
  const char delim = ap != npos && (dq == npos || ap < dq) ? '\'' : '"';
  const std::size_t open = delim == '"' ? dq : ap;
  if (open == npos) return {};
  const std::size_t close = group.find(delim, open + 1);
  if (close == npos) return {};
  return Unescape(group.substr(open + 1, close - open - 1));
}

std::string TLeitor::rCampoCNPJCPF(std::string_view tagParada) {
  std::string cnpj = rCampo(tcStr, "CNPJ", tagParada).AsString();
  if (!Trim(cnpj).empty()) return cnpj;
  return rCampo(tcStr, "CPF", tagParada).AsString();
}

std::size_t TLeitor::PosLast(std::string_view subStr, std::string_view s) {
  if (subStr.empty()) return 0;
  const std::size_t p = s.rfind(subStr);
  return p == npos ? 0 : p + 1;
}

std::string TLeitor::Unescape(std::string_view text) {
  constexpr std::string_view kCdataOpen = "<![CDATA[";
  if (const std::size_t c = text.find(kCdataOpen); c != npos) {
    std::string s(text);
    s.erase(c, kCdataOpen.size());
    if (const std::size_t e = s.find("]]>"); e != npos) s.erase(e, 3);
    return std::string(Trim(s));
  }
  std::string s(text);
  for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"&amp;", "&"},
                                 {"&lt;", "<"},
                                 {"&gt;", ">"},
                                 {"&quot;", "\""},
                                 {"&#39;", "'"}}) {
    if (s.find(from) == npos) continue;
    std::string r;
    r.reserve(s.size());
    std::size_t pos = 0;
    for (std::size_t hit = s.find(from); hit != npos; hit = s.find(from, pos)) {
      r.append(s, pos, hit - pos).append(to);
      pos = hit + from.size();
    }
    r.append(s, pos, npos);
    s = std::move(r);
  }
  if (s.find("&#x") != npos) s = ReplaceHexReferences(s);
  return std::string(Trim(s));
}

}  // namespace fiscal
