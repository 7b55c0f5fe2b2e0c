// Every library's classes, as an app registers them: scene and prefab inputs name them.
#include "reelwick/Runtime.h"

[[maybe_unused]] static const bool kRegistered = (reelwick::RegisterAllClasses(), true);
