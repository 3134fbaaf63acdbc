/*
 * Helpers over raw XML text for the web service exchange. Element lookups search an upper-cased
 * copy and cut from the original text. The UTF-8 step prepends the declaration and re-encodes text
 * that is not already UTF-8.
 */
#include "engine/XmlText.h"

#include "messages/TextFunctions.h"
#include "messages/Win1252.h"
#include "security/SSLTypes.h"

namespace fiscal {

std::string EnsureUtf8Xml(const std::string& xml) {
  // Text that already declares UTF-8 is returned untouched, and its bytes are not checked.
  if (IsUtf8Declared(xml)) return xml;
  const std::string sanitized = SanitizeUtf8(xml);
  // If SanitizeUtf8 leaves the text unchanged, every byte is already valid UTF-8, so only the
  // declaration is added. Otherwise the whole original text, not the sanitized copy, goes through
  // the Windows-1252 conversion.
  return std::string(kUtf8Declaration) + (sanitized == xml ? xml : Win1252ToUtf8(xml));
}

bool IsSignedXml(std::string_view xml) {
  return AsciiUpper(xml).find("<SIGNATURE") != std::string::npos;
}

std::string ExtractElementContent(std::string_view text, std::string_view name, bool keepTags,
                                  bool allowPrefix) {
  // Positions found in the upper-cased copies are used to cut the original text, so the result
  // keeps the input's letter case.
  const std::string upperText = AsciiUpper(text);
  const std::string upperName = AsciiUpper(name);
  std::string result;
  bool found = false;
  const std::size_t open = upperText.find("<" + upperName);
  if (open != std::string::npos) {
    if (keepTags) {
      // The end is the first "/NAME" after the start, then the next '>' after it. For example,
      // "<a><b>x</b></a>" with name b gives open 3, close 7, gt 9 and result "<b>x</b>". With no
      // '>', the cut runs to the end of the text.
      const std::size_t close = upperText.find("/" + upperName, open);
      if (close != std::string::npos) {
        const std::size_t gt = upperText.find('>', close);
        const std::size_t end = gt == std::string::npos ? text.size() : gt + 1;
        result = std::string(text.substr(open, end - open));
        found = true;
      }
    } else {
      const std::size_t gt = upperText.find('>', open);
      // The end tag is searched from the start of the text. If it comes before the start tag's
      // '>', the element counts as found but the result stays empty, which also stops the prefix
      // retry.
      const std::size_t close = upperText.find("</" + upperName + ">");
      if (gt != std::string::npos && close != std::string::npos) {
        found = true;
        if (close > gt) result = std::string(text.substr(gt + 1, close - gt - 1));
      }
    }
  }
  if (!found && allowPrefix) {
    // The prefixed search is case-sensitive on the original text. For "<ns2:chave>1</ns2:chave>"
    // with name chave, colon is 4, lt is 0 and the retry looks for "ns2:chave". Passing false
    // stops any further retry.
    const std::size_t colon = text.find(":" + std::string(name));
    if (colon != std::string::npos && colon > 0) {
      const std::size_t lt = text.rfind('<', colon);
      if (lt != std::string::npos) {
        const std::string prefix(text.substr(lt + 1, colon - lt - 1));
        if (!prefix.empty())
          return ExtractElementContent(text, prefix + ":" + std::string(name), keepTags, false);
      }
    }
  }
  return result;
}

std::string ExtractFirstElementContent(const std::vector<std::string>& names, std::string_view text,
                                       bool keepTags, bool allowPrefix) {
  for (const std::string& name : names) {
    const std::string content = ExtractElementContent(text, name, keepTags, allowPrefix);
    // Whitespace-only content counts as missing, so the next name in list order is tried.
    const std::string_view trimmed = Trim(content);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

std::string PathWithDelimiter(std::string_view path) {
  std::string result(Trim(path));
  // Only '/' counts as a separator, and a blank path stays empty rather than becoming "/".
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

}  // namespace fiscal
