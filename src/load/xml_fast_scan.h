// Fast paths over an XML scanner's buffer, for parts whose regular content is read millions of
// times: literals at a position, plain start tags, and taking whole items from a window.
#pragma once

#include <cstddef>
#include <string_view>

#include "load/xml_scanner.h"

namespace morvane {

// Whether text holds literal at position at; inline, since the fast paths ask it for a few bytes
// millions of times.
template <std::size_t N>
bool HasAt(std::string_view text, std::size_t at, const char (&literal)[N]) {
  if (at > text.size() || text.size() - at < N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (text[at + i] != literal[i]) return false;
  return true;
}

// For the fast paths: the attributes of a start tag whose name ends at text[at], when every value
// is plain (no references) and none is xmlns or xml:space; take(localName, value) sees each. The index past the tag, or npos
// when the tag is not plain or not complete in the text.
// Inlined where it is used: the take callback then is too, which the fast paths' speed needs.
template <typename Take>
[[gnu::always_inline]] inline std::size_t ParsePlainTag(std::string_view text, std::size_t at,
                                                        bool& selfClosing, Take&& take) {
  constexpr auto npos = std::string_view::npos;
  for (;;) {
    while (at < text.size() && IsXmlSpace(text[at])) ++at;
    if (at >= text.size()) return npos;
    if (text[at] == '>') {
      selfClosing = false;
      return at + 1;
    }
    if (text[at] == '/') {
      if (at + 1 >= text.size() || text[at + 1] != '>') return npos;
      selfClosing = true;
      return at + 2;
    }
    // The local name starts after the last colon, found on the way.
    const std::size_t nameStart = at;
    std::size_t localStart = at;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '=' || c == '>' || c == '/' || IsXmlSpace(c)) break;
      if (c == ':') localStart = at + 1;
    }
    if (at + 1 >= text.size() || text[at] != '=' || (text[at + 1] != '"' && text[at + 1] != '\''))
      return npos;
    const std::string_view name = text.substr(nameStart, at - nameStart);
    const std::string_view localName = text.substr(localStart, at - localStart);
    const char quote = text[at + 1];
    at += 2;
    const std::size_t valueStart = at;
    while (at < text.size() && text[at] != quote) {
      if (text[at] == '&' || text[at] == '<') return npos;
      ++at;
    }
    if (at >= text.size()) return npos;
    // Namespace declarations and xml:space change how the element is read: the event path's.
    if (name.starts_with("xml")) return npos;
    take(localName, text.substr(valueStart, at - valueStart));
    ++at;
  }
}

// Runs takeOne over the part's bytes for as long as it takes whole items: takeOne(window, at)
// returns the index past the item starting at window[at], or npos to leave the rest to the event
// path. Items are taken from one window until fewer than a long item's bytes are left in it.
template <typename TakeOne>
void TakeFromWindow(XmlScanner& xml, TakeOne&& takeOne) {
  constexpr std::size_t kFastWindow = 4096;
  std::string_view window = xml.Peek(kFastWindow);
  std::size_t at = 0;
  for (;;) {
    if (window.size() - at < kFastWindow) {
      xml.Consume(at);
      at = 0;
      window = xml.Peek(kFastWindow);
    }
    const std::size_t next = takeOne(window, at);
    if (next == std::string_view::npos) break;
    at = next;
  }
  xml.Consume(at);
}

}  // namespace morvane
