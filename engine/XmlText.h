#pragma once
// Text helpers of the web service exchange: the UTF-8 declaration of saved and sent XML, the
// signature test, the answer-element extraction and folder names with their trailing separator.
#include <string>
#include <string_view>
#include <vector>

namespace fiscal {

inline constexpr std::string_view kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The text unchanged when it declares UTF-8 (IsUtf8Declared), else the UTF-8 declaration followed
// by the text as UTF-8 (bytes that are not valid UTF-8 are read as Windows-1252).
std::string EnsureUtf8Xml(const std::string& xml);

// True when the text contains "<signature" in any letter case.
bool IsSignedXml(std::string_view xml);

// The content of the first element `name` (letter case ignored). With keepTags the element's own
// start and end tags are kept. With allowPrefix, an element written with a namespace prefix
// ("ns2:name") is found as well. Empty when the element is not found.
std::string ExtractElementContent(std::string_view text, std::string_view name, bool keepTags,
                                  bool allowPrefix);

// The first of the names whose content is not blank, trimmed; empty when none.
std::string ExtractFirstElementContent(const std::vector<std::string>& names, std::string_view text,
                                       bool keepTags, bool allowPrefix);

// The path trimmed and ending in "/"; an empty path stays empty.
std::string PathWithDelimiter(std::string_view path);

}  // namespace fiscal
