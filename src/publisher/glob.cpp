/*
 * Decides whether a path fits a glob pattern. GlobMatch unifies the separators and chooses between
 * the file name and the whole path, then Match walks pattern and text side by side, calling itself
 * for what follows a star and MatchClass for a bracket.
 */
#include "publisher/glob.h"

#include <string>

namespace publisher {
namespace {

// Length of the UTF-8 sequence that starts with `lead`, so that "?" takes one character.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Matches the class starting at pattern[p] == '[' against one character of text; sets `next`
// past the class. A "[" without its "]" is an ordinary character.
bool MatchClass(std::string_view pattern, std::size_t p, char c, std::size_t& next, bool& isClass) {
  std::size_t i = p + 1;
  bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negate) ++i;
  std::size_t first = i;
  bool matched = false;
  // A "]" right after the opening is a member, not the end: "[]a]" matches "]" or "a".
  while (i < pattern.size() && (pattern[i] != ']' || i == first)) {
    char low = pattern[i];
    char high = low;
    // A "-" just before the "]" is an ordinary member, so "[a-]" matches "a" or "-".
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 2;
    }
    // Compared as unsigned, so that bytes above 0x7F sort after ASCII where char is signed.
    if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(high))
      matched = true;
    ++i;
  }
  // When this is false, `next` means nothing and Match compares the "[" literally.
  isClass = i < pattern.size();
  next = i + 1;
  return matched != negate;
}

bool Match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  while (p < pattern.size()) {
    char pc = pattern[p];
    if (pc == '*') {
      bool deep = p + 1 < pattern.size() && pattern[p + 1] == '*';
      std::size_t rest = p + (deep ? 2 : 1);
      // "**/" also matches no folder at all.
      if (deep && rest < pattern.size() && pattern[rest] == '/' &&
          Match(pattern.substr(rest + 1), text.substr(t)))
        return true;
      // Tries the shortest stretch first, the empty one included. For "*" against "a/b" it tries
      // "" and "a", then stops at the "/".
      for (std::size_t end = t;; ++end) {
        if (Match(pattern.substr(rest), text.substr(end))) return true;
        if (end == text.size() || (!deep && text[end] == '/')) return false;
      }
    }
    if (t == text.size()) return false;
    if (pc == '?') {
      if (text[t] == '/') return false;
      t += SequenceLength(static_cast<unsigned char>(text[t]));
      ++p;
      continue;
    }
    if (pc == '[') {
      std::size_t next = 0;
      bool isClass = false;
      bool matched = MatchClass(pattern, p, text[t], next, isClass);
      if (isClass) {
        // Even a negated class such as "[!a]" does not take a "/".
        if (!matched || text[t] == '/') return false;
        p = next;
        ++t;
        continue;
      }
    }
    if (pc != text[t]) return false;
    ++p;
    ++t;
  }
  return t == text.size();
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view relativePath) {
  std::string normalized(pattern);
  for (char& c : normalized)
    if (c == '\\') c = '/';
  // Tested after the conversion, so "bin\*.exe" counts as a pattern with a folder.
  if (normalized.find('/') == std::string::npos) {
    std::size_t slash = relativePath.rfind('/');
    if (slash != std::string_view::npos) relativePath.remove_prefix(slash + 1);
  }
  return Match(normalized, relativePath);
}

}  // namespace publisher
