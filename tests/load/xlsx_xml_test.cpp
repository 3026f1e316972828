// The XML scanner: the same events however the bytes arrive, and hostile input refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "load/xml_scanner.h"

namespace morvane {
namespace {

// Hands the text over at most chunk bytes at a time.
class ChunkStream : public ByteStream {
 public:
  ChunkStream(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}
  int64_t Read(unsigned char* out, std::size_t capacity) override {
    // The count is the smallest of capacity, chunk and the bytes left, and at_ never passes
    // text_.size(), so the subtraction cannot wrap; for example, with 10 bytes, a chunk of 3 and
    // at_ at 9, one byte is copied, and every later call returns 0.
    const std::size_t count = std::min({capacity, chunk_, text_.size() - at_});
    std::memcpy(out, text_.data() + at_, count);
    at_ += count;
    return static_cast<int64_t>(count);
  }

 private:
  std::string text_;
  std::size_t chunk_;
  // Offset of the next byte to hand over.
  std::size_t at_ = 0;
};

// Events as text: "<name a=v>" for starts (attributes asked by name), "</name>", "[text]", and
// "ERROR" at the end when the scanner refused the input.
std::string Events(const std::string& xml, std::size_t chunk, XmlLimits limits = {}) {
  ChunkStream stream(xml, chunk);
  XmlScanner scanner(stream, limits);
  std::string events;
  for (;;) {
    switch (scanner.Next()) {
      case XmlScanner::Event::StartElement:
        events += "<" + std::string(scanner.Name());
        // Only r, t and v are asked for, in that order, so the output lists them in that order
        // whatever order the tag gives; the expected string shows the prefixed r:r answered under
        // r.
        for (const char* name : {"r", "t", "v"})
          if (auto value = scanner.Attribute(name))
            events += " " + std::string(name) + "=" + std::string(*value);
        events += ">";
        break;
      case XmlScanner::Event::EndElement:
        events += "</" + std::string(scanner.Name()) + ">";
        break;
      case XmlScanner::Event::Text:
        events += "[" + scanner.Text() + "]";
        break;
      case XmlScanner::Event::End:
        return events;
      case XmlScanner::Event::Error:
        // The events read before the refusal are kept in front of ERROR.
        return events + "ERROR";
    }
  }
}

// Chunk sizes of 1, 2, 3, 5 and 13 put read boundaries inside the byte order mark, references,
// line breaks and the CDATA end, and every size must match the single-chunk run.
TEST(XmlScanner, SameEventsWhateverTheChunkSize) {
  const std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<x:sheet xmlns:x=\"urn:a\" xmlns:r=\"urn:b\">"
      "<!-- a comment with <tags> -->"
      "<x:c r:r=\"A&amp;1\" t='s' v=\"a>b\"><x:v>1 &lt; 2 &#x5F20;&#65;\r\nz</x:v></x:c>"
      "<c r=\"B2\"/><t><![CDATA[<raw> & ]]]></t><?pi stuff?></x:sheet>";
  const std::string whole = Events(xml, xml.size());
  // The declaration, comment and processing instruction give no events, and neither does the line
  // break before the root; prefixes are dropped from names, and a self-closing tag gives a start
  // and an end; CRLF in text becomes a newline, the reference to 0x5F20 becomes its three UTF-8
  // bytes and &#65; becomes A; CDATA is kept raw, so "]]]>" leaves "]]".
  EXPECT_EQ(whole,
            "<sheet><c r=A&1 t=s v=a>b><v>[1 < 2 \xE5\xBC\xA0"
            "A\nz]</v></c><c r=B2></c><t>[<raw> & ]]</t></sheet>");
  for (std::size_t chunk : {1, 2, 3, 5, 13}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(Events(xml, chunk), whole);
  }
}

TEST(XmlScanner, HostileInputIsRefused) {
  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"a document type", "<!DOCTYPE a [<!ENTITY x \"xx\">]><a>&x;</a>"},
      {"an undeclared entity", "<a>&x;</a>"},
      {"a reference to NUL", "<a>&#0;</a>"},
      {"a reference past Unicode", "<a>&#x110000;</a>"},
      {"nesting too deep",
       [] {
         std::string deep;
         // 300 nested starts with no ends; the test expects them refused as too deep under these
         // limits.
         for (int i = 0; i < 300; ++i) deep += "<a>";
         return deep;
       }()},
      {"a part that ends inside an element", "<a><b>text"},
      {"a part that ends inside a tag", "<a><b r=\"1"},
      {"an end tag without a start", "</a>"},
      {"an unquoted attribute", "<a r=1/>"},
      {"an unterminated comment", "<a><!-- "},
      {"a tag past the bound", "<a r=\"" + std::string(5000, 'x') + "\"/>"},
  };
  XmlLimits limits;
  // Set to 1024 so that the 5000-byte attribute case goes past the bound.
  limits.maximumTagSize = 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Seven-byte reads make each refusal happen partway through the input rather than within one
    // read.
    const std::string events = Events(c.xml, 7, limits);
    // Only the ending is checked, since how many events come before the refusal differs from case
    // to case.
    EXPECT_TRUE(events.ends_with("ERROR")) << events;
  }
}

// End tags must name the element they close, prefix and all; parts in UTF-16 or declared in another
// encoding are told apart from bytes that are not UTF-8, which are found wherever they stand.
TEST(XmlScanner, EndTagsAndEncodingsRefusedWithWhereAndWhy) {
  // Offsets count from the start of the part; for example, in "<a><b></a>" the end tag starts
  // after the six bytes of "<a><b>". "</b >" is accepted with its space, but "</B>" at byte 11
  // fails against <a> because names are matched case by case.
  struct Case {
    std::string xml;
    XmlError error;  // None: read whole
    const char* detail;
  } cases[] = {
      {"<a xmlns:x=\"u\"><b/><x:c></x:c></a>", XmlError::None, ""},
      {"<a><b></a>", XmlError::Malformed, "</a> closes <b> at byte 6"},
      {"<x:a xmlns:x=\"u\"></a>", XmlError::Malformed, "</a> closes <x:a> at byte 17"},
      {"<a><x:b/></a>", XmlError::Malformed, "an undeclared prefix x at byte 3"},
      {"<a><b></b ></B></a>", XmlError::Malformed, "</B> closes <a> at byte 11"},
      {std::string("\xFF\xFE<\0a\0/\0>\0", 8), XmlError::Utf16, "a part in UTF-16 at byte 0"},
      {std::string("\xFE\xFF\0<\0a\0/\0>", 8), XmlError::Utf16, "a part in UTF-16 at byte 0"},
      {std::string("<\0a\0/\0>\0", 8), XmlError::Utf16, "a part in UTF-16 at byte 0"},
      {"<a>caf\xE9</a>", XmlError::NotUtf8, "a byte that is not UTF-8 at byte 6"},
      {"<a>\xFF</a>", XmlError::NotUtf8, "a byte that is not UTF-8 at byte 3"},
      {"<a v=\"x\xC0\xAF\"/>", XmlError::NotUtf8, "a byte that is not UTF-8 at byte 7"},
      {"<a>\xE0\x80\xAF</a>", XmlError::NotUtf8, "a byte that is not UTF-8 at byte 3"},
      {"<a>\xED\xA0\xBD\xED\xB8\x80</a>", XmlError::NotUtf8, "a byte that is not UTF-8 at byte 3"},
      {"<a>\xF4\x90\x80\x80</a>", XmlError::NotUtf8, "a byte that is not UTF-8 at byte 3"},
      {"<a/><!-- \xE5\xBC -->", XmlError::NotUtf8, "a byte that is not UTF-8 at byte 9"},
      {"<a/>\xE5\xBC", XmlError::NotUtf8, "a UTF-8 sequence cut short at byte 4"},
      {"\xEF\xBB\xBF<a>\xE5\xBC\xA0\xF0\x9F\x98\x80</a>", XmlError::None, ""},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><a/>", XmlError::DeclaredEncoding, "a part in GBK at byte 30"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9</a>", XmlError::DeclaredEncoding,
       "a part in ISO-8859-1 at byte 30"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", XmlError::None, ""},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", XmlError::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    // Three-byte reads split multi-byte sequences and the byte order mark across reads.
    ChunkStream stream(c.xml, 3);
    XmlScanner scanner(stream);
    XmlScanner::Event event;
    // The events are drained until End or Error, and the failure is judged afterwards; a part read
    // whole reports None with an empty detail.
    while ((event = scanner.Next()) != XmlScanner::Event::End && event != XmlScanner::Event::Error) {
    }
    EXPECT_EQ(scanner.Failure().error, c.error);
    EXPECT_EQ(scanner.Failure().detail, c.detail);
  }
}

// Each element's namespace, by prefix or default, declared on it or inherited, for start and end
// tags; skipped content leaves the declarations of the elements around it as they were.
TEST(XmlScanner, ElementsAreNamedByNamespace) {
  // The expected string shows that Namespace gives a 1-based index into this list, 0 for no
  // namespace (as under xmlns='') and -1 for a URI not in the list (as for urn:other).
  const std::string_view known[] = {"urn:main", "urn:second"};
  const std::string xml =
      "<a xmlns='urn:main' xmlns:o='urn:other'><b/><o:b/><c xmlns='urn:other'><d/><m:d xmlns:m='urn:main'/></c>"
      "<skip xmlns:o='urn:main'><o:x/></skip><o:e/><f xmlns=''><g/></f><s:h xmlns:s='urn:second'/></a>";
  // The same events are required with one-byte reads and with a single read.
  for (std::size_t chunk : {std::size_t{1}, xml.size()}) {
    ChunkStream stream(xml, chunk);
    XmlScanner scanner(stream, {}, known);
    std::string events;
    for (XmlScanner::Event event; (event = scanner.Next()) != XmlScanner::Event::End;) {
      ASSERT_NE(event, XmlScanner::Event::Error) << scanner.Failure().detail;
      if (event == XmlScanner::Event::Text) continue;
      events += (event == XmlScanner::Event::StartElement ? "<" : "</") + std::string(scanner.Name()) +
                std::to_string(scanner.Namespace()) + ">";
      // SkipRest consumes the rest of skip, its end tag included, since no </skip> appears; o:e
      // after it is still -1, so the o binding made on skip does not outlive it.
      if (event == XmlScanner::Event::StartElement && scanner.Name() == "skip") {
        ASSERT_TRUE(scanner.SkipRest());
      }
    }
    EXPECT_EQ(events,
              "<a1><b1></b1><b-1></b-1><c-1><d-1></d-1><d1></d1></c-1><skip1><e-1></e-1><f0><g0></g0></f0>"
              "<h2></h2></a1>");
  }
}

}  // namespace
}  // namespace morvane
