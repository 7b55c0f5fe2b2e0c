#pragma once
// `reelwick bundle ...`: encipher and decipher script text, pack a folder into
// a bundle, list it, and make keys, signatures and checks for the bundle cache.

// `argc`/`argv` are the words after "bundle". Exit 0 on success, 1 on failure
// (and for a signature that does not verify), 2 on bad usage.
int RunBundleCommand(int argc, char** argv);

#include <cstddef>
#include <string>

// The bundle `bundle pack DIR` writes, as bytes: every file under `dir`,
// ".lua" scripts enciphered and stored as ".lua.txt", sorted by entry name.
// `out` (when not empty) is skipped, so a bundle written into the folder it
// packs does not pack an older self. IOException naming the folder on failure.
std::string PackFolder(const std::string& dir, const std::string& out, std::size_t* count = nullptr);
// The full usage text.
const char* BundleUsage();
