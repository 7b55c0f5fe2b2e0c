#pragma once
// Stand-in for the phone's Java bridge: no virtual machine runs here, so calls
// are recorded for tests and tools to read, and static fields are objects the
// host set up beforehand (an activity's "mContext").
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine::platform {

// A Java object reference; only identity and the class name matter here.
struct JavaObject {
  std::string className;
};

struct JavaCall {
  std::string className;  // of the object or class the call went to
  std::string method;
  std::vector<std::string> arguments;
};

class JavaBridge {
 public:
  // The static object field of a class, or null when the class has none.
  static std::shared_ptr<JavaObject> GetStaticObjectField(const std::string& className, const std::string& field);
  static void SetStaticObjectField(const std::string& className, const std::string& field,
                                   std::shared_ptr<JavaObject> value);
  // Calls an instance method with string arguments; recorded, no result.
  static void CallVoid(const JavaObject& object, const std::string& method, std::vector<std::string> arguments);

  static std::vector<JavaCall> calls();
  static void Reset();
};

}  // namespace engine::platform
