#pragma once
// `reelwick bundle ...`: encipher and decipher script text, pack a folder into
// a bundle, list it, and make keys, signatures and checks for the bundle cache.

// `argc`/`argv` are the words after "bundle". Exit 0 on success, 1 on failure
// (and for a signature that does not verify), 2 on bad usage.
int RunBundleCommand(int argc, char** argv);

// The full usage text.
const char* BundleUsage();
