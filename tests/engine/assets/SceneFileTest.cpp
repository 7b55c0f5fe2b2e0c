// Scene files and Instantiate: values through the registry, references remapped inside the tree.
#include <gtest/gtest.h>

#include "engine/assets/SceneFile.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace {
using namespace engine;
using namespace engine::reflect;

// Spin is 3 and not 1, so taking the position in the list for the value would be noticed.
enum class Mode { Idle = 0, Spin = 3 };

// Wheel holds these through shared_ptr, so the loader has to create each one itself; the
// constructor registered below makes that possible.
struct Stop {
  int row = 0;
  float weight = 1;
};

// Has one member for each kind of value the loader must convert: numbers, text, an enum, a vector,
// a colour, lists, records and references to objects and components.
class Wheel : public Behaviour {
 public:
  int count = 0;
  float speed = 0;
  std::string label;
  Mode mode = Mode::Idle;
  Vector3 offset;
  Color tint = Color::white();
  std::vector<int> rows;
  std::vector<std::shared_ptr<Stop>> stops;
  Ref<SceneObject> hub;
  Ref<Wheel> partner;
  SceneObject* outside = nullptr;
  // What Awake saw, to show values are set before the hooks run.
  int countAtAwake = -1;
  // The copy keeps its starting value of -1 if Awake never ran, and would be 0 if Awake ran before
  // the values were set. It is not registered below, so on a cloned object it shows what the
  // clone's own Awake saw.
  void Awake() override { countAtAwake = count; }
};

// The strings here are the names a scene file uses for types and members, so renaming one breaks
// the scene text below.
REELWICK_REFLECT(SceneFileTestTypes) {
  Enum<Mode>("Test.Mode").value("Idle", Mode::Idle).value("Spin", Mode::Spin);
  Class<Stop>("Test.Stop", "a stop").constructor<>("empty").field("row", &Stop::row, "row").field("weight", &Stop::weight, "w");
  Class<Wheel>("Test.Wheel", "a wheel")
      .base<Behaviour>()
      .field("count", &Wheel::count, "count")
      .field("speed", &Wheel::speed, "speed")
      .field("label", &Wheel::label, "label")
      .field("mode", &Wheel::mode, "mode")
      .field("offset", &Wheel::offset, "offset")
      .field("tint", &Wheel::tint, "tint")
      .field("rows", &Wheel::rows, "rows")
      .field("stops", &Wheel::stops, "stops")
      .field("hub", &Wheel::hub, "hub")
      .field("partner", &Wheel::partner, "partner")
      .field("outside", &Wheel::outside, "outside");
}

// Machine refers to its Hub before the children are listed, so references can be resolved only
// once the whole tree exists. "Test.Missing" and "nonsense" are unknown on purpose; the rest must
// load in spite of them.
const char* kScene = R"({
  "name": "Test",
  "objects": [
    { "name": "Machine", "position": [1, 2, 0],
      "components": [
        { "type": "Test.Wheel",
          "values": { "count": 7, "speed": 2.5, "label": "金币", "mode": "Spin", "offset": [1, 2, 3],
                      "tint": "#FF000080", "rows": [3, 4], "stops": [ { "row": 2, "weight": 0.5 } ],
                      "hub": { "ref": "Machine/Hub" },
                      "partner": { "ref": "Machine/Hub", "component": "Test.Wheel" } } },
        { "type": "Test.Missing" } ],
      "children": [
        { "name": "Hub", "active": false, "components": [ { "type": "Test.Wheel", "enabled": false,
                                                           "values": { "count": 1, "nonsense": 3 } } ] } ] }
  ]
})";

TEST(SceneFile, LoadsValuesThroughTheRegistryAndSkipsUnknownNames) {
  ScopedLogCapture log;
  World world;
  SceneFile file = SceneFile::Parse(kScene, "test.scene.json");
  auto roots = file.Instantiate(world.activeScene());
  // Only top-level objects are returned; Hub is reached through its parent.
  ASSERT_EQ(roots.size(), 1u);
  SceneObject* machine = roots[0];
  auto* wheel = machine->GetComponent<Wheel>();
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->count, 7);
  EXPECT_EQ(wheel->countAtAwake, 7);
  EXPECT_FLOAT_EQ(wheel->speed, 2.5f);
  EXPECT_EQ(wheel->label, "金币");
  EXPECT_EQ(wheel->mode, Mode::Spin);
  EXPECT_EQ(wheel->offset, Vector3(1, 2, 3));
  // The last two digits of "#FF000080" are the alpha: hex 80 is 128, and 128 / 255 is about 0.502.
  EXPECT_NEAR(wheel->tint.a, 128 / 255.0f, 1e-6);
  EXPECT_EQ(wheel->rows, (std::vector<int>{3, 4}));
  ASSERT_EQ(wheel->stops.size(), 1u);
  EXPECT_EQ(wheel->stops[0]->row, 2);
  SceneObject* hub = machine->transform()->Find("Hub")->sceneObject();
  EXPECT_EQ(wheel->hub.get(), hub);
  // The same path as for hub, but the "component" key makes the reference lead to the Wheel on
  // that object and not to the object itself.
  EXPECT_EQ(wheel->partner.get(), hub->GetComponent<Wheel>());
  EXPECT_FALSE(hub->activeSelf());
  EXPECT_FALSE(hub->GetComponent<Wheel>()->enabled());
  EXPECT_EQ(machine->transform()->position(), Vector3(1, 2, 0));

  EXPECT_TRUE(log->contains("unknown component 'Test.Missing' on 'Machine' skipped", LogLevel::Warning));
  // The message gives the full path of the object, which tells objects of the same name apart.
  EXPECT_TRUE(log->contains("'Test.Wheel' has no settable member 'nonsense' (on 'Machine/Hub')", LogLevel::Warning));
}

TEST(SceneFile, MalformedFilesAreRefusedWithWhereAndWhat) {
  struct Case {
    const char* json;
    const char* fragment;
  } cases[] = {
      {"{\n  \"objects\": [\n    { \"name\": \"A\" \n    ]\n}", "line 4, column 5"},
      {"{\"objects\": 3}", "'objects' (an array) expected"},
      {"{\"objects\": [ {\"name\": 1} ]}", "objects[0].name: a string expected"},
      {"{\"objects\": [ {\"name\": \"A\", \"components\": [ {\"values\": {}} ]} ]}",
       "objects[0].components[0]: 'type' (a string) expected"},
      {"{\"objects\": [ {\"name\": \"A\", \"position\": [1, 2]} ]}", "objects[0].position: an array of 3 numbers"},
  };
  for (const auto& c : cases) {
    try {
      // Parse alone must refuse these; no World exists here, so nothing can be half created.
      SceneFile::Parse(c.json, "bad.scene.json");
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const FormatException& e) {
      EXPECT_NE(std::string(e.what()).find("scene 'bad.scene.json'"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

TEST(SceneFile, InstantiateCopiesValuesAndRemapsReferencesInsideTheTree) {
  ScopedLogCapture log;
  World world;
  auto roots = SceneFile::Parse(kScene, "test.scene.json").Instantiate(world.activeScene());
  SceneObject* original = roots[0];
  // Created outside Machine's tree and assigned in code, so that the clone has one reference that
  // must not be remapped.
  SceneObject* elsewhere = SceneObject::Create("elsewhere");
  original->GetComponent<Wheel>()->outside = elsewhere;

  SceneObject* copy = Instantiate(original);
  EXPECT_EQ(copy->name(), "Machine(Clone)");
  auto* w = copy->GetComponent<Wheel>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->count, 7);
  EXPECT_EQ(w->countAtAwake, 7);
  EXPECT_EQ(w->label, "金币");
  EXPECT_EQ(w->rows, (std::vector<int>{3, 4}));
  SceneObject* copiedHub = copy->transform()->Find("Hub")->sceneObject();
  // Makes sure the clone has a Hub of its own; otherwise the two reference checks below would also
  // pass for a shared one.
  EXPECT_NE(copiedHub, original->transform()->Find("Hub")->sceneObject());
  EXPECT_EQ(w->hub.get(), copiedHub);
  EXPECT_EQ(w->partner.get(), copiedHub->GetComponent<Wheel>());
  EXPECT_EQ(w->outside, elsewhere);  // outside the tree: kept
  // Records are copied, not shared with the original.
  ASSERT_EQ(w->stops.size(), 1u);
  EXPECT_NE(w->stops[0], original->GetComponent<Wheel>()->stops[0]);
  EXPECT_EQ(w->stops[0]->row, 2);
  // An object's own inactive state is copied along with its values.
  EXPECT_FALSE(copiedHub->activeSelf());
}

}  // namespace
