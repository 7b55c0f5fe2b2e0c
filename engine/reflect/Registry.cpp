#include "engine/math/Vector.h"
