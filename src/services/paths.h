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

// The path cut at its last separator that is not inside a character, which stays when it is the
// first (the root); empty when it has none.
Text FolderOf(std::string_view path);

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
