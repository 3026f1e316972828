// Path texts: characters, components, the same-file key and Windows' reading of a path.
#include "services/paths.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "services/text_encoding.h"
#include "services/name_lookup.h"

namespace morvane {
namespace {

// Windows drops trailing spaces and dots from a component, which may leave ".. " or "..." as "..".
// Rather than follow each file layer's reading, any run of dots and spaces with two dots counts.
bool NamesParentFolder(std::string_view component) {
  int dots = 0;
  for (char byte : component) {
    if (byte == '.') {
      ++dots;
    } else if (byte != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

// With characters, a lead byte takes its trail bytes along even when one is "\".
bool HasParentComponent(std::string_view name, bool characters) {
  std::size_t start = 0;
  std::size_t i = 0;
  while (i <= name.size()) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (NamesParentFolder(name.substr(start, i - start))) return true;
      start = ++i;
    } else {
      i += characters ? TextCharacterLength(name, i) : 1;
    }
  }
  return false;
}

}  // namespace

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

FolderAndName<char> CutPath(std::string_view path) {
  path = path.substr(0, static_cast<std::size_t>(TextLength(path)));
  std::size_t cut = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); i += TextCharacterLength(path, i)) {
    if (IsSeparator(path[i])) cut = i;
  }
  return CutPathAt(path, cut);
}

Text FolderOf(std::string_view path) { return Text(CutPath(path).folder); }

Text SameFileKey(std::string_view path) {
  path = path.substr(0, static_cast<std::size_t>(TextLength(path)));
  Text key;
  key.reserve(path.size());
  std::size_t start = 0;
  std::size_t i = 0;
  while (i <= path.size()) {
    if (i < path.size() && !IsSeparator(path[i])) {
      i += TextCharacterLength(path, i);
      continue;
    }
    const std::string_view component = WithoutTrailingSpacesAndDots(path.substr(start, i - start));
    start = ++i;
    if (component.empty() || component == ".") continue;
    if (!key.empty()) key += '\\';
    // Folded as the name lookup folds, so that two names it takes for one file share a key; in
    // UTF-8 no byte of a character is "\", so the separators in the key stay unambiguous.
    if (const auto utf8 = Utf8FromText(component)) {
      key += FoldCase(*utf8);
    } else {
      // Not valid text: such a name reaches no file, and only its ASCII letters are folded.
      std::transform(component.begin(), component.end(), std::back_inserter(key), AsciiLowerCase<char>);
    }
  }
  return key;
}

bool ClimbsOutOfFolder(std::string_view name) {
  name = name.substr(0, static_cast<std::size_t>(TextLength(name)));
  if (name.empty()) return false;
  if (IsSeparator(name[0])) return true;                // "\x", "/x", "\\server\share"
  if (name.size() >= 2 && name[1] == ':') return true;  // "C:x", "C:\x"
  // Splitting at every "\" finds each ".." that character-aware splitting finds, and more; only
  // when it finds one do the trail bytes matter. They count only where the whole name is valid
  // text: elsewhere the file layer cannot decode it and may take every "\" as a separator.
  if (!HasParentComponent(name, false)) return false;
  if (!Utf8FromText(name)) return true;
  return HasParentComponent(name, true);
}

bool HoldsNoFolder(std::string_view field) {
  field = field.substr(0, static_cast<std::size_t>(TextLength(field)));
  if (field.empty()) return true;
  // A byte of a character is neither a space nor a dot, so splitting at every "\" is safe here.
  bool dropped = false;
  std::size_t start = 0;
  while (start <= field.size()) {
    const std::size_t end = std::min(field.find_first_of("\\/", start), field.size());
    const std::string_view component = field.substr(start, end - start);
    if (!component.empty()) {
      if (!WithoutTrailingSpacesAndDots(component).empty()) return false;
      dropped = true;
    }
    start = end + 1;
  }
  return dropped;
}

namespace {

using Wide = std::u16string;
using WideView = std::u16string_view;

bool IsWideSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A full path taken apart: its root ("\\?\C:" or "\\?\UNC\server\share") and its components.
struct FullPath {
  Wide root;
  std::vector<Wide> components;
};

// Adds the components of a relative path to a full one, as Windows reads them.
void AppendComponents(WideView rest, FullPath& full) {
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsWideSeparator(rest[end])) ++end;
    const WideView component = WithoutTrailingSpacesAndDots(rest.substr(start, end - start));
    start = end + 1;
    if (component.empty() || component == u".") continue;
    if (component == u"..") {
      if (!full.components.empty()) full.components.pop_back();
      continue;
    }
    full.components.emplace_back(component);
  }
}

bool IsDriveLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool HasDrive(WideView path) { return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':'; }

// "\\server\share\rest" without its two leading separators: the root and where the rest starts.
FullPath UncRoot(WideView path, std::size_t& restStart) {
  std::size_t end = 0;
  while (end < path.size() && !IsWideSeparator(path[end])) ++end;  // the server
  if (end < path.size()) {
    ++end;
    while (end < path.size() && !IsWideSeparator(path[end])) ++end;  // the share
  }
  Wide root = u"\\\\?\\UNC\\";
  for (char16_t c : path.substr(0, end)) root += IsWideSeparator(c) ? u'\\' : c;
  restStart = std::min(end + 1, path.size());
  return {root, {}};
}

// Nothing when the path has neither a drive with a separator nor a share.
std::optional<FullPath> ParseAbsolute(WideView path) {
  if (path.starts_with(u"\\\\?\\")) {
    path.remove_prefix(4);
    if (path.starts_with(u"UNC\\")) {
      std::size_t restStart = 0;
      FullPath full = UncRoot(path.substr(4), restStart);
      AppendComponents(path.substr(4).substr(restStart), full);
      return full;
    }
  }
  if (path.size() >= 2 && IsWideSeparator(path[0]) && IsWideSeparator(path[1])) {
    std::size_t restStart = 0;
    FullPath full = UncRoot(path.substr(2), restStart);
    AppendComponents(path.substr(2).substr(restStart), full);
    return full;
  }
  if (HasDrive(path) && path.size() >= 3 && IsWideSeparator(path[2])) {
    FullPath full{u"\\\\?\\" + Wide(path.substr(0, 2)), {}};
    AppendComponents(path.substr(3), full);
    return full;
  }
  return std::nullopt;
}

bool SameDrive(WideView a, WideView b) { return AsciiLowerCase(a[0]) == AsciiLowerCase(b[0]); }

}  // namespace

std::u16string WindowsLongPath(std::u16string_view path, std::u16string_view currentFolder) {
  if (path.empty()) return {};
  // Already in the form, or a device: Windows applies no rule to it, and neither do we.
  if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\")) return Wide(path);
  std::optional<FullPath> full = ParseAbsolute(path);
  if (!full) {
    const std::optional<FullPath> current = ParseAbsolute(currentFolder);
    WideView rest = path;
    if (HasDrive(path)) {
      // "C:name": from the current folder when it is on that drive, else from the drive's root.
      rest.remove_prefix(2);
      if (current && HasDrive(currentFolder) && SameDrive(path, currentFolder)) {
        full = current;
      } else {
        full = FullPath{u"\\\\?\\" + Wide(path.substr(0, 2)), {}};
      }
    } else if (IsWideSeparator(path[0])) {
      // "\name": from the root of the current folder's drive or share.
      rest.remove_prefix(1);
      full = current ? FullPath{current->root, {}} : FullPath{};
    } else {
      full = current ? *current : FullPath{};
    }
    AppendComponents(rest, *full);
  }
  Wide result = full->root;
  for (const Wide& component : full->components) {
    if (!result.empty()) result += u'\\';
    result += component;
  }
  if (full->components.empty() && !result.empty()) result += u'\\';
  return result;
}

}  // namespace morvane
