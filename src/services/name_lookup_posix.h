// The name lookup of the POSIX file services, on UTF-8 paths with "/" between components.
#pragma once

#include <optional>
#include <string>

#include "services/name_lookup.h"

namespace morvane {

// For a path that does not exist as written: the existing entry it names as Windows would find it,
// each missing component replaced by the one entry of its folder that matches it ignoring letter
// case. Nothing when a component is missing, or matches several entries and none exactly (errno
// ENOENT), or when reading a folder failed (errno that call's error). A failed reading is not
// kept: the next lookup reads the folder again, as a copy tried again would.
std::optional<std::string> FindExistingPath(const std::string& path, FolderListings& listings);

// Where a file written to path goes: its folder found as above, then the folder's entry matching
// the last component exactly or, failing that, ignoring letter case; a name matching none is new
// and later lookups in this job find it. Nothing when it matches several entries and none exactly.
// A folder that cannot be read leaves the path as it is, for the write to fail on.
std::optional<std::string> FindTargetPath(const std::string& path, FolderListings& listings);

// After a failed write to a path FindTargetPath gave: a name it took as new whose file was not
// made is no longer found.
void ReleaseTargetPath(const std::string& path, FolderListings& listings);

// Drops what the listings hold, for a path they gave that is no longer there (a folder renamed).
void ForgetListings(FolderListings& listings);

// The folder as found above, or as written when it cannot be found.
std::string FindFolderPath(const std::string& folder, FolderListings& listings);

}  // namespace morvane
