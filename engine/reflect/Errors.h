/*
 * Defines a base exception and a family of subclasses without data of their own, so a catch site
 * can take one kind, or the whole family through EngineError, and still read the kind's name from
 * kind().
 */
#pragma once
// The platform's error kinds, raised as C++ exceptions by engine operations.
#include <stdexcept>
#include <string>

namespace engine {

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* kind() const { return "EngineError"; }
};

// Name becomes both the class and, through #Name, the text kind() returns, so the two can't drift
// apart; the inherited constructors take the message.
#define REELWICK_ERROR_KIND(Name)                                   \
  class Name : public EngineError {                                 \
   public:                                                          \
    using EngineError::EngineError;                                 \
    const char* kind() const override { return #Name; }             \
  };

REELWICK_ERROR_KIND(NullReferenceException)
REELWICK_ERROR_KIND(IndexOutOfRangeException)
REELWICK_ERROR_KIND(ArgumentException)
REELWICK_ERROR_KIND(FormatException)
REELWICK_ERROR_KIND(InvalidOperationException)
REELWICK_ERROR_KIND(KeyNotFoundException)
REELWICK_ERROR_KIND(IOException)

#undef REELWICK_ERROR_KIND

}  // namespace engine
