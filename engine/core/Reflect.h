#pragma once
// Registration builders and the conversions between C++ types and reflect::Value,
// split by concern: ReflectConvert.h (values), ReflectContainers.h (live lists and
// dictionaries), ReflectCall.h (signatures and call thunks), ReflectClass.h (builders).
//
//   REELWICK_REFLECT(Symbol) {
//     Class<Symbol>("Reelwick.Symbol", "A reel symbol")
//         .constructor<>("An empty symbol")
//         .field("type", &Symbol::type, "The symbol's kind")
//         .method("GetWeight", &Symbol::GetWeight, "Weight on a reel");
//   }
//
// Conventions the binding relies on: for engine objects `self` is the Object*,
// for records and value types it is a pointer to the class's own type, and it
// is null for static members.
#include "engine/core/ReflectClass.h"
