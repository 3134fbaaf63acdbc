/*
 * Turns raw file bytes into UTF-8 lines and indexes those lines as an INI document. SplitTextLines
 * chooses a decoding from the byte order mark, or from whether the bytes are already valid UTF-8.
 * SetStrings then fills a vector of sections together with maps from upper-cased names to
 * positions, and the read methods look names up through those maps. Sections keep the order of
 * their first header, entries keep the order of the text, and a repeated key is read from its
 * first line.
 */
#include "engine/IniDocument.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "messages/TextFunctions.h"
#include "messages/Win1252.h"

namespace fiscal {

namespace {

// UTF-16 text to UTF-8 through iconv; a unit sequence that is not UTF-16 becomes U+FFFD and an
// odd trailing byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  // If the converter cannot be opened, the result is an empty string and no error is reported.
  const iconv_t raw = ::iconv_open("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE");
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::string();
  // iconv_close acts as the deleter, so the converter is closed on every return path.
  const std::unique_ptr<void, int (*)(iconv_t)> cd(raw, ::iconv_close);
  std::string out;
  // The bytes are copied because iconv takes a non-const input pointer.
  std::vector<char> in(bytes.begin(), bytes.end());
  char* inPtr = in.data();
  // The lowest bit is cleared so that only whole 16-bit units are converted; 7 input bytes give 6
  // bytes converted.
  std::size_t inLeft = in.size() & ~static_cast<std::size_t>(1);
  char buf[4096];
  while (inLeft > 0) {
    char* outPtr = buf;
    std::size_t outLeft = sizeof buf;
    const std::size_t r = ::iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
    // The output produced so far is kept before the result is checked. E2BIG only means the buffer
    // is full, so the loop continues with a fresh buffer.
    out.append(buf, static_cast<std::size_t>(outPtr - buf));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // Any error other than an invalid sequence or incomplete input stops the conversion, and the
    // text converted so far is returned.
    if (errno != EILSEQ && errno != EINVAL) break;
    // The unit that could not be converted becomes U+FFFD, and the conversion continues with the
    // next 2-byte unit.
    out += "\xEF\xBF\xBD";
    inPtr += 2;
    inLeft -= 2;
  }
  return out;
}

std::string DecodeText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return SanitizeUtf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  // Without a mark, bytes that sanitising leaves unchanged are valid UTF-8; otherwise the whole
  // text is read as Windows-1252.
  std::string asUtf8 = SanitizeUtf8(bytes);
  if (asUtf8 == bytes) return asUtf8;
  return Win1252ToUtf8(bytes);
}

}  // namespace

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  const std::string text = DecodeText(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\nb\rc\n" gives "a", "b", "c"; blank lines are kept, so "a\n\nb" gives "a", "", "b".
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text, start, i - start);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a line end is still added, while a trailing line end adds no extra empty
  // line.
  if (start < text.size()) lines.emplace_back(text, start);
  return lines;
}

void TIniDocument::Clear() {
  FSections.clear();
  FIndex.clear();
}

void TIniDocument::SetStrings(const std::vector<std::string>& lines) {
  Clear();
  Section* current = nullptr;
  for (const std::string& raw : lines) {
    const std::string_view line = Trim(raw);
    // Trimming comes first, so indented comments and lines holding only spaces are skipped too.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // "[abc]" gives "abc"; a header without "]" takes the rest of the line, so "[abc" also gives
      // "abc".
      const std::string name(
          Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
      const std::string upper = AsciiUpper(name);
      // A repeated header continues the section it names.
      auto [it, added] = FIndex.try_emplace(upper, FSections.size());
      if (added) FSections.push_back(Section{name, {}, {}});
      current = &FSections[it->second];
      continue;
    }
    if (current == nullptr) continue;  // lines above the first section belong to none
    const std::size_t eq = line.find('=');
    // The line is split at the first "=", so the value may itself contain "=".
    if (eq == std::string_view::npos) continue;
    std::string key(Trim(line.substr(0, eq)));
    if (key.empty()) continue;
    // try_emplace keeps the first position of a repeated key, while entries still records every
    // line of it.
    current->firstByKey.try_emplace(AsciiUpper(key), current->entries.size());
    current->entries.push_back(Entry{std::move(key), std::string(Trim(line.substr(eq + 1)))});
  }
}

const TIniDocument::Section* TIniDocument::Find(std::string_view section) const {
  // The name is upper-cased, so "nfe_sp_p" finds the section "[NFe_SP_P]".
  const auto it = FIndex.find(AsciiUpper(section));
  return it == FIndex.end() ? nullptr : &FSections[it->second];
}

bool TIniDocument::SectionExists(std::string_view section) const {
  return Find(section) != nullptr;
}

std::string TIniDocument::ReadString(std::string_view section, std::string_view key,
                                     std::string_view def) const {
  const Section* s = Find(section);
  if (s == nullptr) return std::string(def);
  const auto it = s->firstByKey.find(AsciiUpper(key));
  if (it == s->firstByKey.end()) return std::string(def);
  // A key that is present but has an empty value returns "" and not def.
  return s->entries[it->second].value;
}

std::vector<std::string> TIniDocument::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = Find(section)) {
    keys.reserve(s->entries.size());
    for (const Entry& e : s->entries) keys.push_back(e.key);
  }
  return keys;
}

std::vector<std::string> TIniDocument::Sections() const {
  std::vector<std::string> names;
  names.reserve(FSections.size());
  for (const Section& s : FSections) names.push_back(s.name);
  return names;
}

}  // namespace fiscal
