#pragma once
// The platform's error kinds; they live with the registry, which raises them too.
#include "engine/reflect/Errors.h"
