// A small well-formedness check of an XML document, enough to tell whether a
// page would load in a strict parser: tags nest and close, attribute values
// are quoted and hold no '<', every '&' starts a reference, comments hold no
// "--", text holds no "]]>", no control byte but tab, line feed and carriage
// return appears, and one root element holds everything but white space,
// comments and the document type declaration in front of it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace loquax::fuzz {

namespace xml_detail {

inline bool name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

inline bool name_char(unsigned char c) {
  return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

inline bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::string at(size_t i) { return " at byte " + std::to_string(i); }

inline std::string_view name_at(std::string_view s, size_t i) {
  size_t j = i;
  if (j < s.size() && name_start(static_cast<unsigned char>(s[j]))) {
    while (++j < s.size() && name_char(static_cast<unsigned char>(s[j]))) {
    }
  }
  return s.substr(i, j - i);
}

// Length of the reference at s[i] == '&', or 0 when there is none.
inline size_t reference(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && s[j] == 'x';
    if (hex) ++j;
    size_t digits = j;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') ||
                            (hex && ((s[j] >= 'a' && s[j] <= 'f') || (s[j] >= 'A' && s[j] <= 'F'))))) {
      ++j;
    }
    if (j == digits) return 0;
  } else {
    j += name_at(s, j).size();
    if (j == i + 1) return 0;
  }
  return j < s.size() && s[j] == ';' ? j + 1 - i : 0;
}

}  // namespace xml_detail

// "" when doc is well-formed as far as this check sees, else what is wrong
// and where.
inline std::string check_xml(std::string_view s) {
  using namespace xml_detail;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", c);
      return std::string("control byte ") + hex + at(i);
    }
  }
  std::vector<std::string_view> open;
  std::vector<std::string_view> attributes;
  bool root_seen = false;
  size_t i = 0;
  while (i < s.size()) {
    if (!open.empty()) {
      // Inside the root, plain text needs no look but for its ends.
      i = s.find_first_of("<&]", i);
      if (i == std::string_view::npos) break;
    }
    char c = s[i];
    if (c == '&') {
      size_t n = reference(s, i);
      if (n == 0) return "'&' that starts no reference" + at(i);
      if (open.empty()) return "reference outside the root element" + at(i);
      i += n;
      continue;
    }
    if (c != '<') {
      if (open.empty() && !xml_space(c)) return "text outside the root element" + at(i);
      if (s.substr(i, 3) == "]]>") return "\"]]>\" in text" + at(i);
      ++i;
      continue;
    }
    if (s.substr(i, 4) == "<!--") {
      size_t end = s.find("--", i + 4);
      if (end == std::string_view::npos) return "unclosed comment" + at(i);
      if (end + 2 >= s.size() || s[end + 2] != '>') return "\"--\" inside a comment" + at(end);
      i = end + 3;
      continue;
    }
    if (s.substr(i, 9) == "<!DOCTYPE") {
      if (root_seen || !open.empty()) return "document type declaration after the root" + at(i);
      size_t end = s.find('>', i);
      if (end == std::string_view::npos) return "unclosed document type declaration" + at(i);
      i = end + 1;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '/') {
      std::string_view name = name_at(s, i + 2);
      size_t j = i + 2 + name.size();
      while (j < s.size() && xml_space(s[j])) ++j;
      if (name.empty() || j >= s.size() || s[j] != '>') return "malformed end tag" + at(i);
      if (open.empty() || open.back() != name) {
        return "end tag </" + std::string(name) + "> closes " +
               (open.empty() ? std::string("nothing") : "<" + std::string(open.back()) + ">") + at(i);
      }
      open.pop_back();
      i = j + 1;
      continue;
    }
    std::string_view name = name_at(s, i + 1);
    if (name.empty()) return "'<' that starts no tag" + at(i);
    if (open.empty()) {
      if (root_seen) return "second root element <" + std::string(name) + ">" + at(i);
      root_seen = true;
    }
    size_t j = i + 1 + name.size();
    attributes.clear();
    for (;;) {
      size_t blanks = j;
      while (j < s.size() && xml_space(s[j])) ++j;
      if (j >= s.size()) return "unclosed tag <" + std::string(name) + ">" + at(i);
      if (s[j] == '>') {
        open.push_back(name);
        ++j;
        break;
      }
      if (s.substr(j, 2) == "/>") {
        j += 2;
        break;
      }
      std::string_view attribute = name_at(s, j);
      if (attribute.empty() || j == blanks) return "malformed attribute in <" + std::string(name) + ">" + at(j);
      for (std::string_view a : attributes) {
        if (a == attribute) return "attribute " + std::string(attribute) + " twice" + at(j);
      }
      attributes.push_back(attribute);
      j += attribute.size();
      while (j < s.size() && xml_space(s[j])) ++j;
      if (j >= s.size() || s[j] != '=') return "attribute without a value" + at(j);
      ++j;
      while (j < s.size() && xml_space(s[j])) ++j;
      if (j >= s.size() || (s[j] != '"' && s[j] != '\'')) return "unquoted attribute value" + at(j);
      char quote = s[j];
      size_t end = s.find(quote, j + 1);
      if (end == std::string_view::npos) return "unclosed attribute value" + at(j);
      for (size_t k = j + 1; k < end; ++k) {
        if (s[k] == '<') return "'<' in an attribute value" + at(k);
        if (s[k] == '&' && reference(s, k) == 0) return "'&' that starts no reference" + at(k);
      }
      j = end + 1;
    }
    i = j;
  }
  if (!open.empty()) return "unclosed element <" + std::string(open.back()) + ">";
  if (!root_seen) return "no root element";
  return "";
}

}  // namespace loquax::fuzz
