// Windows finds names ignoring letter case itself: a job's folder listings hold nothing.
#include "services/name_lookup.h"

namespace morvane {

struct FolderListings::Folders {};

FolderListings::FolderListings() : folders_(std::make_unique<Folders>()) {}
FolderListings::~FolderListings() = default;

}  // namespace morvane
