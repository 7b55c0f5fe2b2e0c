// The wait objects a script routine yields, as scripts construct them.
#include <memory>

#include "engine/core/Reflect.h"
#include "engine/core/Routine.h"

namespace engine {
using namespace reflect;

// A script picks the kind of wait by the class it constructs and yields: the two timed waits take
// a length in seconds, the two frame waits take no argument.
REELWICK_REFLECT(ScriptWaitObjects) {
  Class<WaitForSeconds>("Engine.WaitForSeconds", "Yielded by a routine: resumes after scaled seconds")
      .constructor<float>("A wait of this many scaled seconds")
      .names({"seconds"})
      .readonly("seconds", &WaitForSeconds::seconds, "The length of the wait");
  // Here seconds is registered with field, while WaitForSeconds registers it with readonly, so
  // only this wait's length can be changed after construction.
  Class<WaitForSecondsRealtime>("Engine.WaitForSecondsRealtime", "Yielded by a routine: resumes after real seconds")
      // Braces: an aggregate has no constructor to call with parentheses on clang.
      .constructor(
          [](float seconds) { return std::make_shared<WaitForSecondsRealtime>(WaitForSecondsRealtime{seconds}); },
          "A wait of this many real seconds")
      .names({"seconds"})
      .field("seconds", &WaitForSecondsRealtime::seconds, "The length of the wait");
  Class<EndOfFrame>("Engine.WaitForEndOfFrame", "Yielded by a routine: resumes at the end of this frame")
      .constructor<>("The end-of-frame wait");
  Class<NextFrame>("Engine.WaitForNextFrame", "Yielded by a routine: resumes next frame (as yielding nil)")
      .constructor<>("The next-frame wait");
  // No constructor is registered for this class and both members are read-only, so through this
  // registration a script can yield an operation or poll it, but not create or complete one.
  Class<AsyncOperation>("Engine.AsyncOperation", "Something that finishes later; yielded, resumes when done")
      .readonly("isDone", &AsyncOperation::isDone, "True once finished")
      .readonly("progress", &AsyncOperation::progress, "0 to 1");
}

}  // namespace engine
