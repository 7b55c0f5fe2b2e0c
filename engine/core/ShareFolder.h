#pragma once
// Where the engine's own files are (shaders/, fonts/): share/reelwick beside
// the folder the engine's libraries were loaded from, so an installed tree
// that moved still finds them, and so does the build tree, which stages the
// same layout. REELWICK_SHARE_DIR, when set, names another folder.
#include <string>

namespace engine {

const std::string& ShareFolder();

}  // namespace engine
