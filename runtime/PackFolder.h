#pragma once
// Packing a folder into an asset bundle: what `reelwick bundle pack` writes and
// what a source folder package serves its script folders as.
#include <cstddef>
#include <string>

namespace reelwick {

// The bundle as bytes: every file under `dir`, ".lua" scripts enciphered and
// stored as ".lua.txt" (plain source already named ".lua.txt" enciphered too),
// sorted by entry name. `out` (when not empty) is
// skipped, so a bundle written into the folder it packs does not pack an older
// self. IOException naming the folder on failure.
std::string PackFolder(const std::string& dir, const std::string& out, std::size_t* count = nullptr);

}  // namespace reelwick
