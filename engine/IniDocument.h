#pragma once
// An INI document held in memory: "[name]" starts a section, "key=value" lines belong to the
// section above them, empty lines and lines starting with ";" are ignored. Section and key names
// are compared without regard to ASCII letter case; a section keeps its keys in the order of the
// text. The document never fails on its input: text it cannot use is skipped.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fiscal {

// Text of a file or resource split into lines. A UTF-8 byte order mark is dropped; UTF-16 text
// (little or big endian, with its mark) is converted to UTF-8; text without a mark is kept when
// it is valid UTF-8 and otherwise read as Windows-1252. CR LF, LF and a lone CR all end a line.
std::vector<std::string> SplitTextLines(std::string_view bytes);

class TIniDocument {
 public:
  // Replaces the whole content by the lines given.
  void SetStrings(const std::vector<std::string>& lines);
  void Clear();

  bool SectionExists(std::string_view section) const;
  // The value of the first line of the key in the section; `def` when section or key is absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  // The key names of the section in the order of the text (repeated keys repeated); empty for a
  // missing section.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // The section names in the order of their first appearance.
  std::vector<std::string> Sections() const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> firstByKey;  // upper-cased key -> entry
  };

  const Section* Find(std::string_view section) const;

  std::vector<Section> FSections;
  std::unordered_map<std::string, std::size_t> FIndex;  // upper-cased name -> section
};

}  // namespace fiscal
