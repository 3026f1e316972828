// A streaming XML scanner for the few OOXML parts the reader needs: no DTD, the five predefined
// entities and character references only, bounded nesting and tag sizes, UTF-8 only: every byte
// of the part is checked, whichever path reads it. Elements are named by namespace and local name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "load/zip.h"

namespace morvane {

// XML's white space (S in XML 1.0, 2.3), the one definition every reader of the parts uses.
inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct XmlLimits {
  std::size_t maximumDepth = 256;
  std::size_t maximumTagSize = 1 << 20;
  std::size_t maximumTextSize = 16 << 20;
  std::size_t maximumAttributes = 512;
};

// Why a part was refused, as the load tells one damage from another.
enum class XmlError : int {
  None,
  Unreadable,        // the stream failed; its own error says why
  CutShort,          // the part ends inside a tag, an element, a comment or a section
  Malformed,         // a tag that is not well-formed
  BadReference,      // a character reference that is unterminated, empty or out of range
  UndeclaredEntity,  // an entity other than the five predefined ones
  Declaration,       // a document type or other declaration, which parts never hold
  TooDeep,           // past the bounds below
  TagTooLong,
  TextTooLong,
  TooManyAttributes,
  Utf16,  // a part in UTF-16, which this reader does not read
  NotUtf8,           // bytes that are not UTF-8 (overlong, a surrogate, past U+10FFFF, cut short)
  DeclaredEncoding,  // an XML declaration naming an encoding other than UTF-8 or UTF-16
};

// An error with the offset in the part's uncompressed bytes where the scanner stopped.
struct XmlFailure {
  XmlError error = XmlError::None;
  uint64_t offset = 0;
  std::string detail;  // readable: what and where
};

class XmlScanner {
 public:
  enum class Event { StartElement, EndElement, Text, End, Error };

  // Elements in namespaces[i] report namespace i + 1; those in no namespace 0, in any other -1.
  explicit XmlScanner(ByteStream& source, XmlLimits limits = {}, std::span<const std::string_view> namespaces = {});

  Event Next();

  // The local name (prefix dropped) of the element just started or ended, and its namespace as
  // the constructor numbered it.
  std::string_view Name() const { return name_; }
  int Namespace() const { return namespace_; }
  // The namespace an element without a prefix would be in here, for the fast paths, which take
  // unprefixed elements only.
  int DefaultNamespace() const { return open_.empty() ? 0 : open_.back().defaultNamespace; }
  // The decoded value of the current start element's attribute with this local name; valid until
  // the next call. Namespace declarations are never matched.
  std::optional<std::string_view> Attribute(std::string_view localName);
  // The decoded text of a Text event (one run between tags, or one CDATA section).
  const std::string& Text() const { return text_; }
  // Skips what is left of the element most recently started, through its end tag, without
  // reporting it: the fast way past content that is not read. False when the input is refused.
  bool SkipRest();
  // Reads the rest of the part without reporting it, for its being well-formed: every open
  // element closed as it opened, nothing but comments, instructions and white space after the
  // root. False when the input is refused.
  bool ReadToEnd();
  // Right after a StartElement: appends the element's text to out and, when the element holds
  // nothing but text, consumes its end tag and returns true. False leaves the scanner before the
  // first child (or on an error), to go on with Next.
  bool ReadContent(std::string& out);
  // Raw access for hand-written fast paths over regular content: the bytes from the current
  // position (at least count of them unless the part ends; empty while an element is pending its
  // end). Consume moves past bytes the caller took as balanced elements.
  std::string_view Peek(std::size_t count);
  void Consume(std::size_t count) { position_ += count; }
  // When false, text between tags is skipped without Text events (faster for elements not read).
  void WantText(bool want) { wantText_ = want; }
  // Whether the element just started keeps the white space at both ends of its text: its own
  // xml:space, else the nearest enclosing element's, as XML inherits it.
  bool PreserveSpace() const { return !open_.empty() && open_.back().preserveSpace; }
  // Why the scanner stopped with Error; the stream's own error is reported by the stream.
  const XmlFailure& Failure() const { return failure_; }

 private:
  struct AttributeSpan {
    const char* name;
    std::size_t nameSize;
    const char* value;
    std::size_t valueSize;
  };

  Event Fail(XmlError error, std::string_view why);
  Event FailAt(XmlError error, uint64_t offset, std::string_view why);
  // The checks of the part's first bytes (UTF-16, the declared encoding); false when refused.
  bool Start();
  // Checks buffer_[from, end_) as the continuation of the UTF-8 checked so far.
  bool CheckUtf8(std::size_t from);
  // Reads more bytes, keeping those from keepFrom on; false at the end of the source or on error.
  bool Fill(std::size_t keepFrom, std::size_t& shift);
  bool EnsureAvailable(std::size_t count);
  bool SkipPast(std::string_view terminator);
  Event ReadText(std::string& out);
  Event ReadCdata();
  Event ReadTag();
  // Processing instructions and comments (skipped, reported as End), CDATA, declarations.
  Event ReadMarkup(char second);
  // Each parses one tag from position_; nothing when the buffer ends inside it.
  std::optional<Event> ReadEndTag();
  // The open elements' names, as written (prefix and all): an end tag must name the innermost.
  // False, failed, past the depth limit or for an end tag that names another element.
  // With resolve, the element's prefix is looked up (an undeclared one is refused); skipped
  // elements, whose declarations are not read, are in no known namespace.
  bool OpenElement(std::string_view name, bool resolve);
  int NamespaceNumber(std::string_view uri) const;
  bool CloseElement(std::string_view name);
  void PopElement();
  std::optional<Event> ReadStartTag();
  // Appends decoded characters; returns how many raw bytes were used (a partial reference at the
  // end stays when more may follow).
  bool DecodeInto(std::string& out, const char* begin, const char* end, bool final, std::size_t& used);

  ByteStream& source_;
  XmlLimits limits_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool sourceEnded_ = false;
  bool wantText_ = true;
  bool pendingEnd_ = false;
  bool failed_ = false;
  bool started_ = false;
  bool rootSeen_ = false;
  bool checking_ = false;  // bytes are checked as they are read, from Start on
  // The UTF-8 sequence the checked bytes end inside: continuation bytes still due, and the range
  // the next one must fall in.
  int utf8Due_ = 0;
  unsigned char utf8Low_ = 0x80, utf8High_ = 0xBF;
  uint64_t utf8LeadAt_ = 0;  // where that sequence began
  std::size_t depth_ = 0;
  struct OpenElementState {
    uint32_t nameStart;     // where its name begins in openNames_
    uint32_t bindingStart;  // where its prefix declarations begin in bindings_
    int namespaceNumber;
    int defaultNamespace;   // for the unprefixed elements in it
    bool preserveSpace;
  };
  struct Binding {
    std::string prefix;
    int namespaceNumber;
  };
  std::span<const std::string_view> namespaces_;
  std::vector<Binding> bindings_;       // the prefixes declared by open elements, outermost first
  std::vector<Binding> startBindings_;  // those of the tag being read
  std::optional<int> startDefault_;     // its xmlns, when it has one
  int namespace_ = 0;
  std::string openNames_;               // the open elements' names, outermost first
  std::vector<OpenElementState> open_;  // one per open element, outermost first
  std::optional<bool> startPreserve_;   // the xml:space of the tag being read, when it has one
  std::string_view name_;
  std::vector<AttributeSpan> attributes_;
  std::string text_;
  std::string attributeValue_;
  uint64_t discarded_ = 0;  // bytes of the part before buffer_[0]
  XmlFailure failure_;
};

}  // namespace morvane
