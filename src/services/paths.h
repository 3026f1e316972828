// What a path text is: its characters, separators, components and folder, "the same file", and
// the rules Windows applies to a path before the file system sees it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "services/texts.h"

namespace morvane {

// "\" and "/" both separate components, on every platform.
bool IsSeparator(char byte);

// A path cut at its last separator into the folder before it and the name after it; the
// separator stays with the folder when it is the first (the root). Without a separator the
// folder is empty: the current one.
template <typename Char>
struct FolderAndName {
  std::basic_string_view<Char> folder;
  std::basic_string_view<Char> name;
};

// The cut of the two below, at the separator's position (npos for none).
template <typename Char>
constexpr FolderAndName<Char> CutPathAt(std::basic_string_view<Char> path, std::size_t separator) {
  if (separator == std::basic_string_view<Char>::npos) return {{}, path};
  return {path.substr(0, separator == 0 ? 1 : separator), path.substr(separator + 1)};
}

// A path text, up to its first NUL: "\" and "/" separate where they are not inside a character.
FolderAndName<char> CutPath(std::string_view path);

// A path as the file system names it, with one separator that no character holds: "/" in UTF-8,
// "\" in Windows' long form.
template <typename Char>
constexpr FolderAndName<Char> CutSystemPath(std::basic_string_view<Char> path, Char separator) {
  return CutPathAt(path, path.rfind(separator));
}

// The folder of CutPath, as a text.
Text FolderOf(std::string_view path);

// A component as Windows reads it: trailing spaces and dots dropped, so "报告.pdf . " names
// 报告.pdf; a component of dots alone ("." and "..", which Windows resolves) is kept whole.
template <typename Char>
constexpr std::basic_string_view<Char> WithoutTrailingSpacesAndDots(std::basic_string_view<Char> component) {
  bool dotsOnly = true;
  for (const Char c : component) dotsOnly = dotsOnly && c == Char('.');
  if (dotsOnly) return component;
  while (!component.empty() && (component.back() == Char(' ') || component.back() == Char('.')))
    component.remove_suffix(1);
  return component;
}

// A key equal for two paths that the file layers on any platform may take for the same file:
// "\" and "/" alike, empty and "." components dropped, trailing spaces and dots dropped, and
// letters folded exactly as names are found ignoring letter case (services/name_lookup.h).
Text SameFileKey(std::string_view path);

// True when a listed name would reach outside its folder: an absolute path, a drive, or a ".."
// component. Such a name is never copied; the job records it as a failure.
bool ClimbsOutOfFolder(std::string_view name);

// True when a folder field names no folder once Windows drops the trailing spaces and dots of
// its components: "", " ", ". ", " \". A field of separators alone ("\", "/") names the root
// as typed and is kept.
bool HoldsNoFolder(std::string_view field);

// The full path Windows would open for a UTF-16 path, in the form that switches its rules off
// ("\\?\C:\..." or "\\?\UNC\server\share\..."), so that no length limit applies: "/" read as
// "\", trailing spaces and dots of each component dropped, "." and ".." resolved (never above
// the drive or share), and a relative path made absolute against currentFolder (itself a full
// path). A path already in that form is kept as it is. Empty for an empty path.
std::u16string WindowsLongPath(std::u16string_view path, std::u16string_view currentFolder);

}  // namespace morvane
