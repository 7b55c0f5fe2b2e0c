#include "engine/core/ShareFolder.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#ifndef REELWICK_LIB_TO_SHARE
#define REELWICK_LIB_TO_SHARE "../share/reelwick"
#endif

namespace engine {

const std::string& ShareFolder() {
  static const std::string folder = [] {
    if (const char* env = std::getenv("REELWICK_SHARE_DIR"); env && *env) return std::string(env);
#ifdef REELWICK_WEB_SHARE
    // The browser build embeds the files at a fixed path of its file system.
    return std::string(REELWICK_WEB_SHARE);
#else
    // The file this function was loaded from: the engine core library.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ShareFolder), &info) || !info.dli_fname) return std::string();
    std::error_code ec;
    std::filesystem::path library = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) library = info.dli_fname;
    return (library.parent_path() / REELWICK_LIB_TO_SHARE).lexically_normal().string();
#endif
  }();
  return folder;
}

}  // namespace engine
