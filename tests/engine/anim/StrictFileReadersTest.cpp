// Every JSON file reader refuses what the strict reader refuses, names the
// file, and survives nesting that would overflow a recursive parser.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/anim/SkeletonData.h"
#include "engine/assets/SceneFile.h"
#include "engine/core/Errors.h"
#include "engine/render/SpriteSheet.h"

namespace {

using namespace engine;

// One row per reader under test. The name handed to parse inside each lambda has to match file,
// because the test looks for file in the error text.
struct Reader {
  const char* file;
  std::string valid;  // a document the reader accepts
  std::function<void(const std::string&)> parse;
};

TEST(StrictFileReaders, RefuseMalformedJsonNamingTheFile) {
  const Reader readers[] = {
      {"a.scene.json", R"({"objects":[{"name":"root"}]})",
       [](const std::string& t) { SceneFile::Parse(t, "a.scene.json"); }},
      {"a.sprites.json", R"({"texture":"a.png","sprites":[]})",
       [](const std::string& t) { SpriteSheet::Parse(t, "a.sprites.json"); }},
      {"a.skel.json", R"({"bones":[{"name":"root"}]})",
       [](const std::string& t) { SkeletonData::Parse(t, "a.skel.json"); }},
  };
  // The first two faults alter the reader's own valid document; the other four ignore it and
  // return fixed text. message is a fragment of the expected error, so a refusal for some other
  // reason still fails.
  struct Fault {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    const char* message;
  };
  // Texts with an embedded NUL are built with an explicit length (3 and 5 bytes), since a plain C
  // string would stop at the NUL and lose what follows it.
  const Fault faults[] = {
      {"partial byte-order mark", [](const std::string& v) { return "\xef\xbb" + v; }, "Invalid value"},
      {"content after a NUL", [](const std::string& v) { return v + std::string("\0}}", 3); }, "NUL"},
      {"digits then a NUL", [](const std::string&) { return std::string("12\0{}", 5); }, "NUL"},
      {"invalid UTF-8", [](const std::string&) { return std::string(R"({"objects":[],"name":"a)") + "\xff\"}"; },
       "encoding"},
      {"lone low surrogate", [](const std::string&) { return std::string(R"({"name":"\ude00"})"); }, "surrogate"},
      {"deep nesting", [](const std::string&) { return "{\"x\":" + std::string(600000, '['); }, "nesting deeper"},
  };
  for (const Reader& r : readers) {
    // Without this check a reader that refuses all input would pass each fault below.
    ASSERT_NO_THROW(r.parse(r.valid)) << r.file;
    for (const Fault& f : faults) {
      // Another exception type is not caught here: it ends the test as a failure and skips the
      // remaining pairs.
      try {
        r.parse(f.damage(r.valid));
        ADD_FAILURE() << r.file << ": " << f.name << " accepted";
      } catch (const FormatException& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(r.file), std::string::npos) << what;
        EXPECT_NE(what.find(f.message), std::string::npos) << r.file << ", " << f.name << ": " << what;
      }
    }
  }
}

TEST(StrictFileReaders, SceneChildrenNestingIsLimitedWithoutRecursionCost) {
  // 10,000 levels of children: refused with a message, not a crash or gigabytes of paths.
  std::string deep = R"({"objects":[)";
  // Each level opens an object and an array, so the text nests 20,002 deep with the outer pair.
  // The next loop closes them all, leaving depth as the one reason to refuse it.
  for (int i = 0; i < 10000; ++i) deep += R"({"name":"n","children":[)";
  for (int i = 0; i < 10000; ++i) deep += "]}";
  deep += "]}";
  try {
    SceneFile::Parse(deep, "deep.scene.json");
    ADD_FAILURE() << "accepted";
  } catch (const FormatException& e) {
    EXPECT_NE(std::string(e.what()).find("deep.scene.json"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("nesting deeper"), std::string::npos) << e.what();
  }
  // Within the limit a deep scene still loads.
  std::string ok = R"({"objects":[)";
  // The same shape at 100 levels, 202 brackets deep, shows that the limit leaves ordinary nesting
  // alone.
  for (int i = 0; i < 100; ++i) ok += R"({"name":"n","children":[)";
  for (int i = 0; i < 100; ++i) ok += "]}";
  ok += "]}";
  EXPECT_NO_THROW(SceneFile::Parse(ok, "ok.scene.json"));
}

}  // namespace
