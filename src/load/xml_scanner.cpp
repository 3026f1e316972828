// Streaming XML scanning over a byte stream, in a buffer that grows only to the largest tag.
#include "load/xml_scanner.h"

#include <algorithm>
#include <cstring>

#include "services/text_encoding.h"

namespace morvane {
namespace {

// Starting size of the buffer, and the step of its largest growth: Fill doubles the buffer when it
// is full and stops growing once the size reaches maximumTagSize + kChunk.
constexpr std::size_t kChunk = 64 * 1024;

// The name after the last colon, so "r:id" gives "id" and "x:a:b" gives "b"; a name without a
// colon comes back whole.
std::string_view LocalName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

// Nothing is read here: the buffer is only sized, and the first Next or Peek calls Start, which
// does the first reads.
XmlScanner::XmlScanner(ByteStream& source, XmlLimits limits, std::span<const std::string_view> namespaces)
    : source_(source), limits_(limits), namespaces_(namespaces) {
  buffer_.resize(kChunk);
}

// Offsets count from the part's first byte: discarded_ holds the bytes Fill has shifted out of the
// buffer, so 60000 discarded plus position 12 reports byte 60012.
XmlScanner::Event XmlScanner::Fail(XmlError error, std::string_view why) {
  return FailAt(error, discarded_ + position_, why);
}

// Only the first failure is kept, so its error, offset and detail describe where scanning first
// went wrong; later calls still return Error so callers can pass it straight on.
XmlScanner::Event XmlScanner::FailAt(XmlError error, uint64_t offset, std::string_view why) {
  if (!failed_) {
    failed_ = true;
    failure_.error = error;
    failure_.offset = offset;
    failure_.detail = std::string(why) + " at byte " + std::to_string(failure_.offset);
  }
  return Event::Error;
}

// Validates the bytes from `from` to end_. The state of an unfinished sequence (utf8Due_, the
// allowed range of its next byte, the lead's offset) lives in members, so a character split
// between two reads is finished on the next call.
bool XmlScanner::CheckUtf8(std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
  std::size_t i = from;
  while (i < end_) {
    if (utf8Due_ == 0) {
      // ASCII 32 bytes at a time, then eight: most of every part.
      while (i + 32 <= end_) {
        uint64_t words[4];
        std::memcpy(words, bytes + i, 32);
        // Any byte with its high bit set stops the 32-byte step; the eight-byte step and the
        // per-character loop then find where.
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) break;
        i += 32;
      }
      while (i + 8 <= end_) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080u) break;
        i += 8;
      }
      if (i == end_) break;
      // Whole characters in one step while they lie in the buffer, so that long texts outside
      // ASCII take little longer than ASCII; the rest, and whatever is wrong, byte by byte below.
      while (i + 4 <= end_) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
          ++i;
          continue;
        }
        // Reading bytes i+1 to i+3 is in bounds because i + 4 <= end_; a sequence that might run
        // past end_ goes to the byte-by-byte path.
        const unsigned char second = bytes[i + 1];
        if (lead >= 0xE0 && lead <= 0xEF) {
          // E0 needs a second byte from A0 to BF, ED one from 80 to 9F; any other lead in E0..EF
          // takes 80 to BF, as the byte-by-byte path does.
          const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
          if (second < low || second > high || (bytes[i + 2] & 0xC0) != 0x80) break;
          i += 3;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
          if ((second & 0xC0) != 0x80) break;
          i += 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
          const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
          if (second < low || second > high || (bytes[i + 2] & 0xC0) != 0x80 || (bytes[i + 3] & 0xC0) != 0x80)
            break;
          i += 4;
        } else {
          // Leads C0, C1 and F5 to FF, and a continuation byte standing first, leave this loop;
          // the byte-by-byte path below reports them.
          break;
        }
      }
      if (i == end_) break;
      const unsigned char lead = bytes[i++];
      if (lead < 0x80) continue;
      // Remembered as a part offset, so a bad continuation that comes only after the next Fill is
      // still reported at its lead.
      utf8LeadAt_ = discarded_ + i - 1;
      utf8Low_ = 0x80;
      utf8High_ = 0xBF;
      if (lead >= 0xC2 && lead <= 0xDF) {
        utf8Due_ = 1;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        utf8Due_ = 2;
        if (lead == 0xE0) utf8Low_ = 0xA0;   // overlong
        if (lead == 0xED) utf8High_ = 0x9F;  // a surrogate, as CESU-8 writes them
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        utf8Due_ = 3;
        if (lead == 0xF0) utf8Low_ = 0x90;   // overlong
        if (lead == 0xF4) utf8High_ = 0x8F;  // past U+10FFFF
      } else {
        FailAt(XmlError::NotUtf8, discarded_ + i - 1, "a byte that is not UTF-8");
        return false;
      }
      continue;
    }
    const unsigned char next = bytes[i];
    // Only the first continuation byte has a narrowed range; the reset below returns the range to
    // 80..BF for any later one.
    if (next < utf8Low_ || next > utf8High_) {
      FailAt(XmlError::NotUtf8, utf8LeadAt_, "a byte that is not UTF-8");
      return false;
    }
    ++i;
    --utf8Due_;
    utf8Low_ = 0x80;
    utf8High_ = 0xBF;
  }
  return true;
}

// Shifts the bytes from keepFrom to the front and reports the shift so callers can move their
// indexes, grows a full buffer, then reads once. False when the source ends or cannot be read,
// when a tag outgrows the limit, or when the new bytes are not UTF-8. Example: keepFrom 60000 with
// end_ 65536 keeps 5536 bytes and adds 60000 to discarded_.
bool XmlScanner::Fill(std::size_t keepFrom, std::size_t& shift) {
  shift = 0;
  if (sourceEnded_) return false;
  if (keepFrom > 0) {
    std::memmove(buffer_.data(), buffer_.data() + keepFrom, end_ - keepFrom);
    end_ -= keepFrom;
    discarded_ += keepFrom;
    position_ -= std::min(position_, keepFrom);
    shift = keepFrom;
  }
  // The buffer is full only when nothing could be shifted out, that is one item fills it from
  // keepFrom; it then doubles (64K, 128K, ...) up to the limit.
  if (end_ == buffer_.size()) {
    if (buffer_.size() >= limits_.maximumTagSize + kChunk) {
      Fail(XmlError::TagTooLong, "a tag longer than " + std::to_string(limits_.maximumTagSize) + " bytes");
      return false;
    }
    buffer_.resize(buffer_.size() * 2);
  }
  const int64_t got =
      source_.Read(reinterpret_cast<unsigned char*>(buffer_.data() + end_), buffer_.size() - end_);
  if (got < 0) {
    sourceEnded_ = true;
    Fail(XmlError::Unreadable, "the part cannot be read");
    return false;
  }
  if (got == 0) {
    sourceEnded_ = true;
    // Before Start turns checking on there is nothing unfinished to report; afterwards a lead
    // whose continuations never came fails here.
    if (checking_ && utf8Due_ != 0) FailAt(XmlError::NotUtf8, utf8LeadAt_, "a UTF-8 sequence cut short");
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  // Only the bytes just read are checked; Start checks what was buffered before checking_ was set.
  return !checking_ || CheckUtf8(end_ - static_cast<std::size_t>(got));
}

// Keeps reading, keeping everything from position_, until count unread bytes are buffered; false
// when the source ends or fails first, with fewer bytes available.
bool XmlScanner::EnsureAvailable(std::size_t count) {
  std::size_t shift;
  while (end_ - position_ < count)
    if (!Fill(position_, shift)) return false;
  return true;
}

// Moves position_ past the next terminator. When it is not found, the last terminator.size() - 1
// bytes stay, so a "-->" split as "--" and ">" across reads is still found.
bool XmlScanner::SkipPast(std::string_view terminator) {
  std::size_t shift;
  for (;;) {
    const std::string_view window(buffer_.data() + position_, end_ - position_);
    const auto found = window.find(terminator);
    if (found != std::string_view::npos) {
      position_ += found + terminator.size();
      return true;
    }
    position_ = end_ - std::min(end_ - position_, terminator.size() - 1);
    if (!Fill(position_, shift)) return false;
  }
}

// Appends text with line ends normalised and references expanded, and sets used to the bytes
// consumed. When final is false it stops before a CR at the end or a reference whose ';' may not
// have arrived, so the caller keeps those bytes and decodes them after the next Fill.
bool XmlScanner::DecodeInto(std::string& out, const char* begin, const char* end, bool final,
                            std::size_t& used) {
  const char* p = begin;
  while (p < end) {
    const char* run = p;
    while (p < end && *p != '&' && *p != '\r') ++p;
    out.append(run, p);
    if (p == end) break;
    if (*p == '\r') {
      // Line ends become LF, as every XML reader hands them over.
      if (p + 1 == end && !final) break;
      out.push_back('\n');
      // CRLF and a lone CR both become one LF.
      p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
      continue;
    }
    // The ';' is looked for within 12 bytes of the '&'; a reference longer than that counts as
    // unterminated.
    const char* semicolon = static_cast<const char*>(std::memchr(p, ';', std::min<std::size_t>(end - p, 12)));
    if (!semicolon) {
      if (!final && end - p < 12) break;
      Fail(XmlError::BadReference, "an unterminated character reference");
      return false;
    }
    const std::string_view entity(p + 1, semicolon - p - 1);
    if (entity == "lt") {
      out.push_back('<');
    } else if (entity == "gt") {
      out.push_back('>');
    } else if (entity == "amp") {
      out.push_back('&');
    } else if (entity == "quot") {
      out.push_back('"');
    } else if (entity == "apos") {
      out.push_back('\'');
    } else if (entity.size() >= 2 && entity[0] == '#') {
      // Only a lowercase x marks hex: "&#x41;" gives 'A' and "&#65;" gives 'A' too, while "&#X41;"
      // fails on the digit X.
      const bool hex = entity[1] == 'x';
      uint32_t code = 0;
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      if (digits.empty()) return Fail(XmlError::BadReference, "an empty character reference"), false;
      for (char d : digits) {
        uint32_t value;
        if (d >= '0' && d <= '9') {
          value = static_cast<uint32_t>(d - '0');
        } else if (hex && d >= 'a' && d <= 'f') {
          value = static_cast<uint32_t>(d - 'a' + 10);
        } else if (hex && d >= 'A' && d <= 'F') {
          value = static_cast<uint32_t>(d - 'A' + 10);
        } else {
          return Fail(XmlError::BadReference, "a bad character reference"), false;
        }
        code = code * (hex ? 16 : 10) + value;
        // Checked after each digit, so the code never grows past 0x10FFFF * 16 and cannot wrap in
        // 32 bits.
        if (code > 0x10FFFF) return Fail(XmlError::BadReference, "a character reference out of range"), false;
      }
      // NUL and the surrogate range are not characters XML can hold, even by reference.
      if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
        return Fail(XmlError::BadReference, "a character reference out of range"), false;
      AppendUtf8(out, code);
    } else {
      // Only the predefined entities exist: no DTD can declare others.
      Fail(XmlError::UndeclaredEntity, "an undeclared entity");
      return false;
    }
    p = semicolon + 1;
  }
  used = static_cast<std::size_t>(p - begin);
  return true;
}

// Decodes text up to the next '<' into out, reading more while no '<' is buffered. position_ moves
// only by what DecodeInto used, so a held-back CR or partial reference stays in the buffer for the
// next pass.
XmlScanner::Event XmlScanner::ReadText(std::string& out) {
  std::size_t shift;
  for (;;) {
    const char* begin = buffer_.data() + position_;
    const char* end = buffer_.data() + end_;
    const char* less = static_cast<const char*>(std::memchr(begin, '<', end - begin));
    std::size_t used;
    if (!DecodeInto(out, begin, less ? less : end, less != nullptr || sourceEnded_, used))
      return Event::Error;
    position_ += used;
    // out's whole size is compared, including anything it held before the call, so a value
    // gathered over several texts shares one limit.
    if (out.size() > limits_.maximumTextSize)
      return Fail(XmlError::TextTooLong, "a text longer than the limit");
    if (less) return Event::Text;
    if (!Fill(position_, shift)) {
      if (failed_) return Event::Error;
      // The source ended inside the text: decode what is left.
      if (!DecodeInto(out, buffer_.data() + position_, buffer_.data() + end_, true, used))
        return Event::Error;
      position_ = end_;
      return Event::Text;
    }
  }
}

// Skips the 9 bytes of "<![CDATA[" and collects the section into text_ only when text is wanted;
// the last two bytes stay behind each time, so a "]]>" split across reads is found.
XmlScanner::Event XmlScanner::ReadCdata() {
  position_ += 9;
  text_.clear();
  std::size_t shift;
  for (;;) {
    const std::string_view window(buffer_.data() + position_, end_ - position_);
    const auto found = window.find("]]>");
    if (found != std::string_view::npos) {
      if (wantText_) text_.append(window.substr(0, found));
      position_ += found + 3;
      return Event::Text;
    }
    const std::size_t keep = std::min<std::size_t>(window.size(), 2);
    if (wantText_) text_.append(window.substr(0, window.size() - keep));
    if (text_.size() > limits_.maximumTextSize)
      return Fail(XmlError::TextTooLong, "a text longer than the limit");
    position_ = end_ - keep;
    if (!Fill(position_, shift))
      return failed_ ? Event::Error : Fail(XmlError::CutShort, "an unterminated CDATA section");
  }
}

// Called with position_ at a '<'. Returns End for markup that reports nothing (an instruction, a
// comment, unwanted CDATA), which Next skips.
XmlScanner::Event XmlScanner::ReadTag() {
  if (!EnsureAvailable(2))
    return failed_ ? Event::Error : Fail(XmlError::CutShort, "the part ends inside a tag");
  const char second = buffer_[position_ + 1];
  if (second == '?' || second == '!') return ReadMarkup(second);
  // One pass over the tag; when the buffer ends inside it, more is read and the tag parsed again.
  std::size_t shift;
  for (;;) {
    const std::optional<Event> event = second == '/' ? ReadEndTag() : ReadStartTag();
    if (event) return *event;
    // The tag is still unfinished in what is buffered: past the limit it fails, otherwise more is
    // read and the tag is parsed from its start again.
    if (end_ - position_ > limits_.maximumTagSize)
      return Fail(XmlError::TagTooLong, "a tag longer than the limit");
    if (!Fill(position_, shift))
      return failed_ ? Event::Error : Fail(XmlError::CutShort, "the part ends inside a tag");
  }
}

// Instructions and comments are skipped whole; CDATA is read as text; any other "<!" markup, such
// as a document type, fails.
XmlScanner::Event XmlScanner::ReadMarkup(char second) {
  if (second == '?') {
    position_ += 2;
    if (!SkipPast("?>"))
      return failed_ ? Event::Error : Fail(XmlError::CutShort, "an unterminated processing instruction");
    return Event::End;  // nothing to report; Next goes on
  }
  // Nine bytes is the length of "<![CDATA[", the longest prefix tested below.
  EnsureAvailable(9);
  const std::string_view head(buffer_.data() + position_, end_ - position_);
  if (head.starts_with("<!--")) {
    position_ += 4;
    if (!SkipPast("-->")) return failed_ ? Event::Error : Fail(XmlError::CutShort, "an unterminated comment");
    return Event::End;
  }
  if (head.starts_with("<![CDATA[")) {
    const Event event = ReadCdata();
    // CDATA nobody asked for is passed over like a comment.
    if (event == Event::Text && !wantText_) return Event::End;
    return event;
  }
  return Fail(XmlError::Declaration, "a document type or declaration, which parts never hold");
}

// nullopt while the '>' is not yet buffered, so ReadTag reads more and tries again. The name ends
// at the first space; name_ then points into the buffer.
std::optional<XmlScanner::Event> XmlScanner::ReadEndTag() {
  const char* p = buffer_.data() + position_ + 2;
  const char* const end = buffer_.data() + end_;
  const char* greater = static_cast<const char*>(std::memchr(p, '>', end - p));
  if (!greater) return std::nullopt;
  const char* nameEnd = p;
  while (nameEnd < greater && !IsXmlSpace(*nameEnd)) ++nameEnd;
  if (depth_ == 0) return Fail(XmlError::Malformed, "an end tag without a start");
  const std::string_view name(p, nameEnd - p);
  if (!CloseElement(name)) return Event::Error;
  name_ = LocalName(name);
  position_ = static_cast<std::size_t>(greater + 1 - buffer_.data());
  return Event::EndElement;
}

// Parses the whole start tag, or returns nullopt when it runs past the buffered bytes; the members
// are cleared first, so that retry starts clean. Attribute names and values are kept as pointers
// into the buffer, raw, and are decoded only when asked for.
std::optional<XmlScanner::Event> XmlScanner::ReadStartTag() {
  const char* const begin = buffer_.data() + position_;
  const char* const end = buffer_.data() + end_;
  const char* p = begin + 1;
  attributes_.clear();
  startPreserve_.reset();
  startBindings_.clear();
  startDefault_.reset();
  while (p < end && !IsXmlSpace(*p) && *p != '/' && *p != '>') ++p;
  const std::string_view name(begin + 1, p - begin - 1);
  bool selfClosing = false;
  for (;;) {
    while (p < end && IsXmlSpace(*p)) ++p;
    if (p == end) return std::nullopt;
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      if (p + 1 == end) return std::nullopt;
      if (p[1] != '>') return Fail(XmlError::Malformed, "a stray / in a tag");
      selfClosing = true;
      p += 2;
      break;
    }
    const char* attributeName = p;
    while (p < end && *p != '=' && *p != '>' && *p != '/' && !IsXmlSpace(*p)) ++p;
    const char* attributeNameEnd = p;
    while (p < end && IsXmlSpace(*p)) ++p;
    if (p == end) return std::nullopt;
    if (*p != '=') return Fail(XmlError::Malformed, "an attribute without a value");
    ++p;
    while (p < end && IsXmlSpace(*p)) ++p;
    if (p == end) return std::nullopt;
    if (*p != '"' && *p != '\'') return Fail(XmlError::Malformed, "an unquoted attribute value");
    const char quote = *p++;
    // Values are short: a plain loop beats a call to memchr.
    const char* close = p;
    while (close < end && *close != quote) ++close;
    if (close == end) return std::nullopt;
    std::string_view attribute(attributeName, attributeNameEnd - attributeName);
    // Only "preserve" and "default" set the flag; any other value leaves it unset, so the element
    // inherits its parent's setting.
    if (attribute == "xml:space") {
      const std::string_view value(p, close - p);
      if (value == "preserve") startPreserve_ = true;
      if (value == "default") startPreserve_ = false;
    }
    // Namespace declarations are never asked for; leaving them out keeps "xmlns:r" from
    // answering for "r".
    if (attribute == "xmlns" || attribute.starts_with("xmlns:")) {
      std::string_view uri(p, close - p);
      if (uri.find_first_of("&\r") != std::string_view::npos) {
        attributeValue_.clear();
        std::size_t used;
        if (!DecodeInto(attributeValue_, uri.data(), uri.data() + uri.size(), true, used)) return Event::Error;
        uri = attributeValue_;
      }
      // xmlns="" gives 0 (no namespace); a URI outside the scanner's list gives -1, a listed one
      // its 1-based number.
      if (attribute == "xmlns")
        startDefault_ = uri.empty() ? 0 : NamespaceNumber(uri);
      else
        startBindings_.push_back({std::string(attribute.substr(6)), NamespaceNumber(uri)});
    } else {
      // The limit counts only the attributes kept, not namespace declarations.
      if (attributes_.size() >= limits_.maximumAttributes)
        return Fail(XmlError::TooManyAttributes, "too many attributes");
      attribute = LocalName(attribute);
      // Kept under the local name, so Attribute("id") also finds "r:id".
      attributes_.push_back({attribute.data(), attribute.size(), p, static_cast<std::size_t>(close - p)});
    }
    p = close + 1;
  }
  if (name.empty()) return Fail(XmlError::Malformed, "a tag without a name");
  name_ = LocalName(name);
  if (!OpenElement(name, true)) return Event::Error;
  // A self-closing element stays open until its end is delivered by the next Next, ReadContent or
  // SkipRest.
  pendingEnd_ = selfClosing;
  position_ = static_cast<std::size_t>(p - buffer_.data());
  return Event::StartElement;
}

// The unread bytes, at least count of them when the part has that many left; empty after a
// failure, or while a self-closing element's end is pending, so a fast path never reads past an
// element that has not yet closed. The view lasts until the next read moves the buffer.
std::string_view XmlScanner::Peek(std::size_t count) {
  if (!started_ && !Start()) return {};
  if (failed_ || pendingEnd_) return {};
  EnsureAvailable(count);
  if (failed_) return {};
  return std::string_view(buffer_.data() + position_, end_ - position_);
}

// Reads the text of the element just started and its end tag into out. True for text only content
// (or a self-closing element, which adds nothing); false when a child, comment or CDATA comes
// first, after appending the text before it, so the caller takes the rest as events.
bool XmlScanner::ReadContent(std::string& out) {
  if (failed_) return false;
  if (pendingEnd_) {
    pendingEnd_ = false;
    PopElement();
    return true;
  }
  if (position_ == end_) {
    std::size_t shift;
    if (!Fill(position_, shift)) return false;
  }
  // The decoded text keeps its line-end and reference rules: ReadText stops at the '<', whatever
  // it starts.
  if (buffer_[position_] != '<' && ReadText(out) != Event::Text) return false;
  if (!EnsureAvailable(2) || buffer_[position_ + 1] != '/') return false;
  return ReadTag() == Event::EndElement;
}

// Namespaces are numbered from 1 in the order given to the constructor; -1 stands for any URI
// outside the list, 0 for none.
int XmlScanner::NamespaceNumber(std::string_view uri) const {
  for (std::size_t i = 0; i < namespaces_.size(); ++i)
    if (namespaces_[i] == uri) return static_cast<int>(i + 1);
  return -1;
}

// Pushes a new open element that inherits its parent's default namespace and xml:space. With
// resolve false, as SkipRest calls it, the start tag's declarations are not applied and the
// element's namespace stays -1; its name is still kept so its end tag can be checked.
bool XmlScanner::OpenElement(std::string_view name, bool resolve) {
  if (depth_ + 1 > limits_.maximumDepth) return Fail(XmlError::TooDeep, "elements nested too deeply"), false;
  // rootSeen_ is set by the first element, so any element opened at depth 0 after it is a second
  // root.
  if (depth_ == 0 && rootSeen_) return Fail(XmlError::Malformed, "a second root element"), false;
  rootSeen_ = true;
  const OpenElementState* outer = open_.empty() ? nullptr : &open_.back();
  OpenElementState state{static_cast<uint32_t>(openNames_.size()), static_cast<uint32_t>(bindings_.size()), -1,
                         outer ? outer->defaultNamespace : 0, outer && outer->preserveSpace};
  if (resolve) {
    for (auto& binding : startBindings_) bindings_.push_back(std::move(binding));
    if (startDefault_) state.defaultNamespace = *startDefault_;
    if (startPreserve_) state.preserveSpace = *startPreserve_;
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) {
      state.namespaceNumber = state.defaultNamespace;
    } else {
      const std::string_view prefix = name.substr(0, colon);
      // Searched from the newest binding, so a prefix declared on an inner element hides the same
      // prefix declared outside.
      auto binding = bindings_.rbegin();
      while (binding != bindings_.rend() && binding->prefix != prefix) ++binding;
      if (binding == bindings_.rend()) {
        // The bindings just pushed for this tag are dropped again, leaving bindings_ as the open
        // elements declared them.
        bindings_.resize(state.bindingStart);
        return Fail(XmlError::Malformed, "an undeclared prefix " + std::string(prefix.substr(0, 40))), false;
      }
      state.namespaceNumber = binding->namespaceNumber;
    }
  }
  startBindings_.clear();
  startDefault_.reset();
  startPreserve_.reset();
  ++depth_;
  open_.push_back(state);
  // The namespace of the element just opened, which Namespace() reports for this event.
  namespace_ = state.namespaceNumber;
  // openNames_ holds every open element's qualified name end to end; each state's nameStart marks
  // where its own begins.
  openNames_.append(name);
  return true;
}

// Drops the element's name and the namespace bindings it declared, back to where they stood before
// it opened.
void XmlScanner::PopElement() {
  --depth_;
  openNames_.resize(open_.back().nameStart);
  bindings_.resize(open_.back().bindingStart);
  open_.pop_back();
}

// The end tag must repeat the qualified name, so "</x:c>" closes "<x:c>" but not "<c>". namespace_
// is set before the pop so the EndElement reports the closed element's namespace.
bool XmlScanner::CloseElement(std::string_view name) {
  if (depth_ == 0) return Fail(XmlError::Malformed, "an end tag without a start"), false;
  const std::string_view open = std::string_view(openNames_).substr(open_.back().nameStart);
  if (name != open) {
    const auto shown = [](std::string_view text) { return std::string(text.substr(0, 40)); };
    return Fail(XmlError::Malformed, "</" + shown(name) + "> closes <" + shown(open) + ">"), false;
  }
  namespace_ = open_.back().namespaceNumber;
  PopElement();
  return true;
}

// Skips to the end of the innermost open element without reporting events, tracking depth with its
// own scan of tags; comments, instructions and CDATA go through ReadTag. True at depth 0 and when
// a pending self-closing end is consumed.
bool XmlScanner::SkipRest() {
  if (failed_) return false;
  if (pendingEnd_) {
    pendingEnd_ = false;
    PopElement();
    return true;
  }
  if (depth_ == 0) return true;
  const std::size_t target = depth_ - 1;
  const bool wanted = wantText_;
  // Turned off so CDATA inside the skipped content is not collected into text_; restored once
  // skipping ends.
  wantText_ = false;
  std::size_t shift;
  while (depth_ > target) {
    // Text between tags is passed over undecoded, so its references are not checked here.
    const void* less = std::memchr(buffer_.data() + position_, '<', end_ - position_);
    if (!less) {
      position_ = end_;
      if (!Fill(position_, shift)) break;
      continue;
    }
    position_ = static_cast<std::size_t>(static_cast<const char*>(less) - buffer_.data());
    if (!EnsureAvailable(2)) break;
    const char second = buffer_[position_ + 1];
    if (second == '!' || second == '?') {
      if (ReadTag() == Event::Error) break;
      continue;
    }
    // Only the depth matters here: find the tag's end outside quotes.
    std::size_t i = position_ + 1;
    char quote = 0;
    bool complete = false;
    while (!complete) {
      if (i == end_) {
        if (i - position_ > limits_.maximumTagSize) {
          Fail(XmlError::TagTooLong, "a tag longer than the limit");
          break;
        }
        if (!Fill(position_, shift)) break;
        // Fill moved the bytes from position_ to the front, so the scan index moves by the same
        // shift to stay on the same byte.
        i -= shift;
        continue;
      }
      const char c = buffer_[i++];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        complete = true;
      }
    }
    if (!complete) break;
    // Names are checked here too: a skipped element must close as it opened.
    const std::size_t nameStart = position_ + (second == '/' ? 2 : 1);
    std::size_t nameEnd = nameStart;
    while (nameEnd < i - 1 && !IsXmlSpace(buffer_[nameEnd]) && buffer_[nameEnd] != '/' && buffer_[nameEnd] != '>')
      ++nameEnd;
    const std::string_view name(buffer_.data() + nameStart, nameEnd - nameStart);
    if (second == '/') {
      if (!CloseElement(name)) break;
    } else if (buffer_[i - 2] != '/') {
      if (name.empty()) {
        Fail(XmlError::Malformed, "a tag without a name");
        break;
      }
      if (!OpenElement(name, false)) break;
    }
    position_ = i;
  }
  wantText_ = wanted;
  // The loop stopped early while still inside the element: the source ended or a failure broke it
  // off.
  if (depth_ > target) {
    Fail(XmlError::CutShort, "the part ends inside an element");
    return false;
  }
  return !failed_;
}

namespace {

// Only a is lowered; b must already be in lowercase, as "utf-8" and "utf-16" are, so "UTF-8"
// matches "utf-8".
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The encoding an XML declaration names ("<?xml version='1.0' encoding='GBK'?>"); empty when it
// names none.
std::string_view DeclaredEncoding(std::string_view declaration) {
  const auto at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  // Past the eight letters of "encoding", to the optional spaces and '='.
  std::size_t i = at + 8;
  while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
  if (i >= declaration.size() || declaration[i] != '=') return {};
  ++i;
  while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return {};
  const auto close = declaration.find(declaration[i], i + 1);
  if (close == std::string_view::npos) return {};
  return declaration.substr(i + 1, close - i - 1);
}

}  // namespace

// Runs once, before the first event or peek: rejects UTF-16 by its first two bytes and any
// declared encoding other than UTF-8 or UTF-16, then turns on UTF-8 checking for the bytes
// buffered so far and every later Fill.
bool XmlScanner::Start() {
  started_ = true;
  // The packaging rules allow parts in UTF-16 (a byte order mark, or "<" and a zero byte),
  // which no spreadsheet writer saves; read as UTF-8 they would fail somewhere inside.
  if (EnsureAvailable(2)) {
    const auto first = static_cast<unsigned char>(buffer_[position_]);
    const auto second = static_cast<unsigned char>(buffer_[position_ + 1]);
    if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF) || (first == '<' && second == 0) ||
        (first == 0 && second == '<'))
      return Fail(XmlError::Utf16, "a part in UTF-16"), false;
  }
  if (failed_) return false;
  // A part in another encoding (GBK, ISO-8859-1) is well-formed, and the application may read
  // it; as UTF-8 its texts would be wrong.
  for (std::size_t want = 64;; want *= 2) {
    EnsureAvailable(want);
    if (failed_) return false;
    std::string_view head(buffer_.data() + position_, end_ - position_);
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    // No declaration: "<?xml" must be followed by a space, which also keeps "<?xml-stylesheet"
    // from counting.
    if (!head.starts_with("<?xml") || head.size() < 6 || !IsXmlSpace(head[5])) break;
    const auto close = head.find("?>");
    if (close != std::string_view::npos) {
      const std::string_view encoding = DeclaredEncoding(head.substr(0, close));
      if (!encoding.empty() && !EqualsIgnoringCase(encoding, "utf-8") && !EqualsIgnoringCase(encoding, "utf-16")) {
        // The offset points at the encoding's name within the whole part.
        const auto offset = static_cast<uint64_t>(encoding.data() - buffer_.data()) + discarded_;
        return FailAt(XmlError::DeclaredEncoding, offset, "a part in " + std::string(encoding.substr(0, 40))), false;
      }
      break;
    }
    if (end_ - position_ < want || want >= limits_.maximumTagSize) break;
  }
  checking_ = true;
  // Checking from offset 0 takes in a byte order mark too, which is valid UTF-8.
  if (!CheckUtf8(0)) return false;
  // The source already ended inside a sequence, and no later Fill runs that would report it.
  if (sourceEnded_ && utf8Due_ != 0)
    return FailAt(XmlError::NotUtf8, utf8LeadAt_, "a UTF-8 sequence cut short"), false;
  return true;
}

// Gives the next event. A pending self-closing end comes first; text outside the root may only be
// white space or the leading byte order mark; text inside is read when wanted and skipped
// otherwise; and ReadTag's End for skipped markup keeps the loop going.
XmlScanner::Event XmlScanner::Next() {
  if (failed_) return Event::Error;
  if (!started_ && !Start()) return Event::Error;
  if (pendingEnd_) {
    // name_ still points into the buffer, which only the next read changes.
    pendingEnd_ = false;
    // The attributes pointed into the start tag, so an EndElement offers none.
    attributes_.clear();
    PopElement();
    return Event::EndElement;
  }
  std::size_t shift;
  for (;;) {
    if (position_ == end_ && !Fill(position_, shift)) {
      if (failed_) return Event::Error;
      // The source ended while elements were still open.
      if (depth_ != 0) return Fail(XmlError::CutShort, "the part ends inside an element");
      return Event::End;
    }
    if (buffer_[position_] != '<') {
      if (depth_ == 0) {
        // Outside the root only white space (and the byte order mark at the start) may stand.
        if (discarded_ + position_ == 0 && EnsureAvailable(3) &&
            std::string_view(buffer_.data(), 3) == "\xEF\xBB\xBF") {
          position_ += 3;
          continue;
        }
        if (!IsXmlSpace(buffer_[position_])) return Fail(XmlError::Malformed, "text outside the root element");
        ++position_;
        continue;
      }
      if (wantText_) {
        text_.clear();
        return ReadText(text_);
      }
      const void* less = std::memchr(buffer_.data() + position_, '<', end_ - position_);
      position_ = less ? static_cast<std::size_t>(static_cast<const char*>(less) - buffer_.data()) : end_;
      continue;
    }
    const Event event = ReadTag();
    if (event != Event::End) return event;
  }
}

// Closes every open element with SkipRest, then reads on to the end so that anything after the
// root, such as text or a second root, still fails.
bool XmlScanner::ReadToEnd() {
  WantText(false);
  while (depth_ > 0)
    if (!SkipRest()) return false;
  for (;;) {
    const Event event = Next();
    if (event == Event::End) return true;
    if (event == Event::Error) return false;
  }
}

// The first attribute of the current start tag with this local name. A raw value without '&' or CR
// is returned as it stands; any other is decoded into attributeValue_, which the next decoded
// value overwrites. nullopt both when the attribute is absent and when its references are bad.
std::optional<std::string_view> XmlScanner::Attribute(std::string_view localName) {
  for (const auto& attribute : attributes_) {
    if (std::string_view(attribute.name, attribute.nameSize) != localName) continue;
    const std::string_view raw(attribute.value, attribute.valueSize);
    if (raw.find_first_of("&\r") == std::string_view::npos) return raw;
    attributeValue_.clear();
    std::size_t used;
    if (!DecodeInto(attributeValue_, raw.data(), raw.data() + raw.size(), true, used)) return std::nullopt;
    return std::string_view(attributeValue_);
  }
  return std::nullopt;
}

}  // namespace morvane
