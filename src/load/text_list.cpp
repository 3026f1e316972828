// Text lists: the encoding told from the whole file first, then its lines parsed into column A.
#include "load/text_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "load/byte_reader.h"
#include "load/cell_reference.h"
#include "services/paths.h"
#include "services/text_encoding.h"

namespace morvane {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;  // even, for UTF-16

enum class Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian, Gb18030 };

WorkbookReadResult Refusal(TextListError error, std::string detail) {
  const WorkbookError kind = error == TextListError::NotText      ? WorkbookError::Unsupported
                             : error == TextListError::Unreadable ? WorkbookError::CannotOpenFile
                                                                  : WorkbookError::Damaged;
  return {false, {}, {kind, std::move(detail), {FailureLayer::TextList, static_cast<int>(error)}}};
}

// The file from an offset, a chunk at a time.
class Chunks {
 public:
  Chunks(const ReadOnlyFile& file, uint64_t offset) : file_(file), offset_(offset) {}

  // False on a read error; an empty chunk at the end.
  bool Next(std::vector<unsigned char>& chunk) {
    const uint64_t size = file_.Size();
    const auto count = static_cast<std::size_t>(offset_ >= size ? 0 : std::min<uint64_t>(size - offset_, kChunkBytes));
    chunk.resize(count);
    if (count == 0) return true;
    if (!file_.ReadAt(offset_, chunk)) return false;
    offset_ += count;
    return true;
  }

 private:
  const ReadOnlyFile& file_;
  uint64_t offset_;
};

struct Survey {
  bool utf8 = true;
  bool gb18030 = true;
  bool nonAscii = false;
  bool wide = false;  // a character from U+0800 on in the UTF-8 reading: CJK, most symbols
};

bool ValidUtf8(std::string_view bytes, Survey& survey) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    survey.nonAscii = true;
    const Utf8Character character = DecodeUtf8(bytes, at);
    if (!character.valid) return false;
    survey.wide = survey.wide || character.code >= 0x800;
    at += character.length;
  }
  return true;
}

// Which encodings the whole file is valid in. The whole file, since a file whose first megabyte is
// UTF-8 may still be GB18030 further on.
TextListError SurveyFile(const ReadOnlyFile& file, uint64_t offset, bool checkGb18030, Survey& survey) {
  Chunks chunks(file, offset);
  std::vector<unsigned char> chunk;
  std::string pending;
  for (;;) {
    if (!chunks.Next(chunk)) return TextListError::Unreadable;
    const bool end = chunk.empty();
    pending.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    std::size_t cut = pending.size();
    if (!end) {
      // A byte below 0x30 never belongs to a longer character in either encoding: cut after the
      // last one, so no character is split between two checks.
      cut = 0;
      for (std::size_t at = pending.size(); at > 0; --at) {
        if (static_cast<unsigned char>(pending[at - 1]) < 0x30) {
          cut = at;
          break;
        }
      }
      if (cut == 0 && pending.size() > ColumnTexts::kMaxListBytes) return TextListError::TooLarge;
    }
    const std::string_view segment(pending.data(), cut);
    if (survey.utf8 && !ValidUtf8(segment, survey)) survey.utf8 = false;
    if (checkGb18030 && survey.gb18030 && !IsAscii(segment) && !Utf16FromText(segment)) survey.gb18030 = false;
    if (!survey.utf8 && (!checkGb18030 || !survey.gb18030)) return TextListError::None;
    pending.erase(0, cut);
    if (end) return TextListError::None;
  }
}

// Lines into column A. Fed the text as UTF-8 (UTF-8 and UTF-16 files) or as GB18030; the
// separators, quotes and line breaks are ASCII bytes, which no longer character holds in either.
class LineParser {
 public:
  LineParser(TextListKind kind, bool utf8, FirstSheetColumn& column)
      : separator_(kind == TextListKind::Comma ? ',' : '\t'), quotes_(kind == TextListKind::Comma), utf8_(utf8),
        column_(column) {}

  // False once the rest is not wanted: the sheet's rows are full, or column A outgrew the list.
  bool Feed(std::string_view bytes) {
    for (const char byte : bytes) {
      if (!Take(byte)) return false;
    }
    return true;
  }

  // A last line without a break is a row too.
  void Finish() {
    if (lineOpen_ && !Full() && !tooLarge_) EndLine();
  }

  bool TooLarge() const { return tooLarge_ || column_.texts.Overflowed(); }
  bool Full() const { return rows_ >= kSheetRows; }

 private:
  enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterCarriageReturn };

  bool Take(char byte) {
    if (state_ == State::AfterCarriageReturn) {
      state_ = State::FieldStart;
      if (byte == '\n') return true;
    }
    lineOpen_ = true;
    switch (state_) {
      case State::Quoted:
        if (byte == '"') {
          state_ = State::QuoteInQuoted;
          return true;
        }
        return Append(byte);
      case State::QuoteInQuoted:
        if (byte == '"') {  // a doubled quote is one
          state_ = State::Quoted;
          return Append(byte);
        }
        break;
      case State::FieldStart:
        if (quotes_ && byte == '"') {
          state_ = State::Quoted;
          return true;
        }
        break;
      default:
        break;
    }
    if (byte == separator_) {
      EndField();
      state_ = State::FieldStart;
      return true;
    }
    if (byte == '\r' || byte == '\n') {
      EndLine();
      state_ = byte == '\r' ? State::AfterCarriageReturn : State::FieldStart;
      return !Full() && !TooLarge();
    }
    // Text after a closing quote is kept, as the spreadsheet application keeps it.
    state_ = State::Unquoted;
    return Append(byte);
  }

  bool Append(char byte) {
    fieldHasText_ = true;
    if (field_ != 0) return true;
    if (name_.size() >= ColumnTexts::kMaxListBytes) {
      tooLarge_ = true;
      return false;
    }
    name_.push_back(byte);
    return true;
  }

  void EndField() {
    lineHasText_ = lineHasText_ || fieldHasText_;
    fieldHasText_ = false;
    ++field_;
  }

  void EndLine() {
    EndField();
    if (!name_.empty()) column_.texts.Set(rows_, utf8_ ? TextFromUtf8(name_) : name_);
    ++rows_;
    if (lineHasText_) column_.lastUsedRow = static_cast<int32_t>(rows_);
    name_.clear();
    field_ = 0;
    lineHasText_ = false;
    lineOpen_ = false;
  }

  const char separator_;
  const bool quotes_;
  const bool utf8_;
  FirstSheetColumn& column_;
  State state_ = State::FieldStart;
  std::string name_;  // column A of the current line, as written
  std::size_t field_ = 0;
  std::size_t rows_ = 0;
  bool fieldHasText_ = false;
  bool lineHasText_ = false;
  bool lineOpen_ = false;
  bool tooLarge_ = false;
};

// UTF-16 code units into UTF-8, a surrogate pair split between chunks joined; false at an unpaired
// surrogate, which is no text.
class Utf16Reader {
 public:
  explicit Utf16Reader(bool bigEndian) : bigEndian_(bigEndian) {}

  bool Convert(std::span<const unsigned char> bytes, std::string& out) {
    out.clear();
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
      const auto unit = static_cast<char16_t>(bigEndian_ ? bytes[at] << 8 | bytes[at + 1] : bytes[at + 1] << 8 | bytes[at]);
      if (high_ != 0) {
        if (unit < 0xDC00 || unit > 0xDFFF) return false;
        AppendUtf8(out, 0x10000 + ((char32_t{high_} - 0xD800) << 10) + (unit - 0xDC00));
        high_ = 0;
      } else if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_ = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return false;
      } else if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
      } else {
        AppendUtf8(out, unit);
      }
    }
    return true;
  }
  bool Complete() const { return high_ == 0; }

 private:
  const bool bigEndian_;
  char16_t high_ = 0;
};

WorkbookReadResult Parse(const ReadOnlyFile& file, uint64_t offset, Encoding encoding, TextListKind kind) {
  WorkbookReadResult result;
  LineParser parser(kind, encoding != Encoding::Gb18030, result.column);
  Chunks chunks(file, offset);
  std::vector<unsigned char> chunk;
  Utf16Reader utf16(encoding == Encoding::Utf16BigEndian);
  const bool isUtf16 = encoding == Encoding::Utf16LittleEndian || encoding == Encoding::Utf16BigEndian;
  std::string converted;
  for (;;) {
    if (!chunks.Next(chunk)) return Refusal(TextListError::Unreadable, "read failed");
    if (chunk.empty()) break;
    std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (isUtf16) {
      if (chunk.size() % 2 != 0 || !utf16.Convert(chunk, converted))
        return Refusal(TextListError::NotText, "UTF-16 with an odd byte or an unpaired surrogate");
      text = converted;
    }
    if (!parser.Feed(text)) break;
  }
  if (isUtf16 && !utf16.Complete() && !parser.Full())
    return Refusal(TextListError::NotText, "UTF-16 ending in half a surrogate pair");
  parser.Finish();
  if (parser.TooLarge()) return Refusal(TextListError::TooLarge, "column A past the list's bound");
  result.ok = true;
  return result;
}

WorkbookReadResult Read(const ReadOnlyFile& file, TextListKind kind) {
  unsigned char head[3] = {};
  const auto count = static_cast<std::size_t>(std::min<uint64_t>(file.Size(), sizeof head));
  if (!file.ReadAt(0, std::span<unsigned char>(head, count))) return Refusal(TextListError::Unreadable, "read failed");
  if (count >= 2 && head[0] == 0xFF && head[1] == 0xFE) return Parse(file, 2, Encoding::Utf16LittleEndian, kind);
  if (count >= 2 && head[0] == 0xFE && head[1] == 0xFF) return Parse(file, 2, Encoding::Utf16BigEndian, kind);
  const bool utf8Mark = count == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
  const uint64_t offset = utf8Mark ? 3 : 0;
  Survey survey;
  if (const TextListError error = SurveyFile(file, offset, !utf8Mark, survey); error != TextListError::None)
    return Refusal(error, "while telling the encoding");
  if (utf8Mark) {
    if (!survey.utf8) return Refusal(TextListError::NotText, "a UTF-8 mark before bytes that are not UTF-8");
    return Parse(file, offset, Encoding::Utf8, kind);
  }
  // GB18030 hanzi often read as valid UTF-8 too (缺失一 is C8B1 CAA7 D2BB), but then only as
  // characters below U+0800, Latin, Greek, Cyrillic, Hebrew and the like mixed: where both readings
  // hold and the UTF-8 one has nothing from U+0800 on, this is Chinese text, such as the failure log.
  if (survey.utf8 && survey.nonAscii && (survey.wide || !survey.gb18030))
    return Parse(file, offset, Encoding::Utf8, kind);
  if (survey.gb18030) return Parse(file, offset, Encoding::Gb18030, kind);
  return Refusal(TextListError::NotText, "neither UTF-8 nor GB18030");
}

}  // namespace

std::optional<TextListKind> TextListKindOf(const Text& path) {
  const std::string_view name = CutPath(path).name;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (SameIgnoringAsciiCase(extension, std::string_view("csv"))) return TextListKind::Comma;
  if (SameIgnoringAsciiCase(extension, std::string_view("txt"))) return TextListKind::Tab;
  return std::nullopt;
}

WorkbookReadResult ReadTextList(const ReadOnlyFile& file, TextListKind kind) {
  // As for workbooks: memory running out is a list this machine cannot read, never a crash.
  try {
    return Read(file, kind);
  } catch (const std::bad_alloc&) {
    return Refusal(TextListError::TooLarge, "out of memory");
  } catch (const std::length_error&) {
    return Refusal(TextListError::TooLarge, "out of memory");
  }
}

WorkbookReadResult ReadTextListFromBytes(std::span<const unsigned char> bytes, TextListKind kind) {
  MemoryFile file(bytes);
  return ReadTextList(file, kind);
}

}  // namespace morvane
