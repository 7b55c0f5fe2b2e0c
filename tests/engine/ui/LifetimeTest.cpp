// UI event handlers that destroy or change things from inside the handler, and
// UI objects destroyed while the event system runs: under the sanitizers.
#include <gtest/gtest.h>

#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "support/LifetimeCases.h"
#include "support/UiScreen.h"

namespace {
using namespace engine;
using lifetime_test::Action;

// Runs a small UI scene frame by frame and checks who still gets called when part of it is changed
// or destroyed. The first suite turns a Kind into a Script of pointer states: settling steps lead
// up to the event, then one armed step raises it, and the first handler performs the Action from
// inside its own callback. The second suite destroys a target between frames or from another
// component's Update while the pointer hovers, has selected or is dragging. Both then click the
// sibling image, if it can still answer, and check a bystander object through the Cast. Counts
// live in the test body, because the handlers may be gone by then.
enum class Kind { Enter, Exit, Down, Up, Click, Drag, Select, ButtonClick };

// Indexes the table by enumerator value, so the strings must stay in the order of Kind. It also
// serves as a template argument that names the generated cases.
const char* KindName(Kind k) {
  static const char* names[] = {"Enter", "Exit", "Down", "Up", "Click", "Drag", "Select", "ButtonClick"};
  return names[static_cast<int>(k)];
}

// One component implements all the pointer interfaces, and the inherited kind picks the event a
// given instance answers, so the same class serves every component case.
class Handler : public Behaviour,
                public IPointerEnterHandler,
                public IPointerExitHandler,
                public IPointerDownHandler,
                public IPointerUpHandler,
                public IPointerClickHandler,
                public IDragHandler,
                public ISelectHandler,
                public lifetime_test::Listener<Kind> {
 public:
  int* tally = nullptr;  // outlives the handler
  // The tally goes up before ActOnce because the action may destroy this very component. Nothing
  // after ActOnce may touch a member.
  void Hit(Kind k) {
    if (!Hear(k)) return;
    if (tally) ++*tally;
    ActOnce();
  }
  void OnPointerEnter(PointerEventData&) override { Hit(Kind::Enter); }
  void OnPointerExit(PointerEventData&) override { Hit(Kind::Exit); }
  void OnPointerDown(PointerEventData&) override { Hit(Kind::Down); }
  void OnPointerUp(PointerEventData&) override { Hit(Kind::Up); }
  void OnPointerClick(PointerEventData&) override { Hit(Kind::Click); }
  void OnDrag(PointerEventData&) override { Hit(Kind::Drag); }
  void OnSelect(BaseEventData&) override { Hit(Kind::Select); }
};

// With the panel centred on (100, 50) at one unit per pixel, self spans x 80 to 160 and y 20 to
// 80, and the sibling x 10 to 50. So kOn and kOnSibling are the images' centres, while kOff lies
// within the panel but on neither image.
const Vector2 kOn(120, 50), kOff(190, 95), kOnSibling(30, 50);

struct PointerState {
  Vector2 at;
  bool pressed;
};

// Steps into the state just before the event, and the step that raises it.
struct Script {
  std::vector<PointerState> settle;
  PointerState fire;
};

// Each script opens with the pointer released at kOff, which ends any press or hover left by an
// earlier run, so the same script can be raised twice in one test.
Script ScriptOf(Kind k) {
  const Vector2 moved = kOn + Vector2(15, 0);
  switch (k) {
    case Kind::Enter:
      return {{{kOff, false}}, {kOn, false}};
    case Kind::Exit:
      return {{{kOff, false}, {kOn, false}}, {kOff, false}};
    case Kind::Down:
      return {{{kOff, false}, {kOn, false}}, {kOn, true}};
    case Kind::Up:
    // Releasing over the image that was pressed raises both the up and the click, so these kinds
    // share one script.
    case Kind::Click:
    case Kind::ButtonClick:
      return {{{kOff, false}, {kOn, false}, {kOn, true}}, {kOn, false}};
    case Kind::Drag:
      // The 15-unit move belongs to the settling steps, so the fired step is a further move, from
      // x 135 to 140, with the button still held and still inside the image.
      return {{{kOff, false}, {kOn, false}, {kOn, true}, {moved, true}}, {moved + Vector2(5, 0), true}};
    case Kind::Select:
      // The press on empty space comes first to clear the selection. Otherwise, on a second run,
      // self would already be selected and pressing it would raise no new select event.
      return {{{kOff, false}, {kOff, true}, {kOff, false}}, {kOn, true}};
  }
  return {};
}

// A camera, a canvas with a panel holding two images (self and its sibling)
// and an event system.
class UiScene {
 public:
  UiScene() {
    canvas = screen.canvas;
    eventSystem = SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
    panel = SceneObject::Create("panel", screen.canvas->transform());
    RectTransform::Ensure(panel.get())->setSizeDelta(Vector2(200, 100));
    self = AddImage("self", Vector2(20, 0), Vector2(80, 60));
    sibling = AddImage("sibling", Vector2(-70, 0), Vector2(40, 60));
  }
  SceneObject* AddImage(const char* name, Vector2 at, Vector2 size) {
    SceneObject* go = SceneObject::Create(name, panel->transform());
    Image* image = go->AddComponent<Image>();
    image->rectTransform()->setSizeDelta(size);
    image->rectTransform()->setAnchoredPosition(at);
    return go;
  }
  // One call is one whole frame: the state is stored first, and the handlers run inside the Step
  // that follows.
  void Pointer(PointerState s) {
    world.GetOrAddSystem<PointerInput>().SetPointer(s.at, s.pressed);
    world.Step(1.0 / 60);
  }

  // Members are built in this order and destroyed in reverse, so the world exists before the
  // screen and the references, and outlives them.
  World world;
  ui_test::UiScreen screen;
  Ref<Canvas> canvas;
  Ref<EventSystem> eventSystem;
  Ref<SceneObject> panel, self, sibling;
};

class UiLifetime : public ::testing::TestWithParam<std::tuple<Kind, Action>> {};

TEST_P(UiLifetime, ActionInsideTheHandler) {
  const Kind kind = std::get<0>(GetParam());
  const Action action = std::get<1>(GetParam());
  UiScene scene;
  World& world = scene.world;
  lifetime_test::Cast cast;
  cast.MakeBystander(world);
  cast.parent = scene.panel;
  cast.self = scene.self;
  cast.sibling = scene.sibling;
  cast.sender = scene.eventSystem->sceneObject();
  SceneObject* self = scene.self.get();

  // The handlers: two components, or two listeners of a button's click.
  Ref<Handler> first, second, added;
  int firstCalls = 0, secondCalls = 0, addedCalls = 0;
  // Settling steps raise events too, so button listeners count only while this is set. Component
  // handlers are gated the same way through Arm.
  bool armed = false;
  std::function<void()> act;
  std::shared_ptr<UIEvent> onClick;
  lifetime_test::AreaHooks hooks;
  if (kind == Kind::ButtonClick) {
    // Sharing ownership of the event keeps it alive for the hooks and the running click even after
    // the action has destroyed the button.
    onClick = self->AddComponent<Button>()->onClick;
    onClick->AddListener([&] {
      if (!armed) return;
      ++firstCalls;
      if (auto f = std::move(act)) f();
    });
    onClick->AddListener([&] { secondCalls += armed; });
    hooks.addHandler = [&] { onClick->AddListener([&] { addedCalls += armed; }); };
    hooks.removeHandler = [&] { onClick->RemoveAllListeners(); };
    hooks.raiseAgain = [&] { onClick->Invoke(); };
  } else {
    first = self->AddComponent<Handler>();
    second = self->AddComponent<Handler>();
    first->kind = second->kind = kind;
    first->tally = &firstCalls;
    second->tally = &secondCalls;
    // The new handler is armed at once, so a count of zero afterwards shows that the running
    // dispatch passed it over, not that it was deaf.
    hooks.addHandler = [&] {
      added = self->AddComponent<Handler>();
      added->kind = kind;
      added->tally = &addedCalls;
      added->armed = true;
    };
    hooks.removeHandler = [&] { Object::DestroyImmediate(second.get()); };
    // A step of pointer processing asked for from a handler is not taken: the running one goes on.
    hooks.raiseAgain = [&] {
      const PointerInput& p = world.GetOrAddSystem<PointerInput>();
      scene.eventSystem->Process(p.position(), p.pressed());
    };
  }
  // Set only after the hooks are filled in. Everything is captured by reference, so the action
  // must run while this test body is active.
  act = [&] { cast.Perform(action, hooks); };
  if (first) first->act = act;
  auto raise = [&] {
    Script s = ScriptOf(kind);
    for (PointerState p : s.settle) scene.Pointer(p);
    armed = true;
    // Some of these references can be empty: added is until the AddHandler action has run, and all
    // three are for a button.
    lifetime_test::Arm(true, {first, second, added});
    scene.Pointer(s.fire);
    armed = false;
    lifetime_test::Arm(false, {first, second, added});
  };

  world.Step(1.0 / 60);  // lays the canvas out
  raise();
  cast.ExpectOutcome(action, world);
  const bool button = kind == Kind::ButtonClick;
  // With RaiseAgain, the click's first listener invokes the event again from inside itself, giving
  // one outer and one nested call. A nested Process is refused, so components stay at one.
  EXPECT_EQ(firstCalls, button && action == Action::RaiseAgain ? 2 : 1);
  // The other handler: a component stops once it or its object is gone or
  // inactive; a click's listeners all run but a removed one.
  int secondWant = 1;
  if (button) {
    if (action == Action::RemoveHandler) secondWant = 0;
    if (action == Action::RaiseAgain) secondWant = 2;
  } else if (action == Action::DestroySelfNow || action == Action::DestroyParent || action == Action::DeactivateSelf ||
             action == Action::RemoveHandler) {
    secondWant = 0;
  }
  EXPECT_EQ(secondCalls, secondWant);
  if (action == Action::AddHandler) {
    EXPECT_EQ(addedCalls, 0);
    // The action was used up in the first run, so this one only counts: the added handler is heard
    // once and the first reaches two.
    raise();
    EXPECT_EQ(addedCalls, 1);
    EXPECT_EQ(firstCalls, 2);
  }
  // The rest of the UI still answers: a click on the sibling reaches it.
  if (scene.sibling && scene.eventSystem && scene.canvas) {
    SceneObject* sib = scene.sibling.get();
    auto* probe = sib->AddComponent<Handler>();
    probe->kind = Kind::Click;
    probe->armed = true;
    // Down, Drag and Select leave the button held, so a released step is needed before the sibling
    // can get a fresh press.
    scene.Pointer({kOnSibling, false});
    scene.Pointer({kOnSibling, true});
    scene.Pointer({kOnSibling, false});
    EXPECT_EQ(probe->calls, 1);
  }
  cast.ExpectOutcome(action, world);
}

INSTANTIATE_TEST_SUITE_P(EveryHandlerAndAction, UiLifetime,
                         ::testing::Combine(::testing::Values(Kind::Enter, Kind::Exit, Kind::Down, Kind::Up,
                                                              Kind::Click, Kind::Drag, Kind::Select, Kind::ButtonClick),
                                            ::testing::ValuesIn(lifetime_test::kActions)),
                         lifetime_test::NameCase<KindName>());

// Destroyed from outside any handler, with the pointer over it, pressing it or dragging it.
enum class Doomed { ImageObject, ImageComponent, Canvas, EventSystem };
enum class When { NowBetweenFrames, NowInUpdate, LaterInUpdate };
enum class Pointer { Hovering, Selected, Dragging };

// Destroys its target on its first Update and then drops the reference, so later frames do
// nothing. An already destroyed target is skipped.
class Destroyer : public Behaviour {
 public:
  Ref<Object> target;
  bool later = false;
  void Update() override {
    if (Object* t = target.get()) later ? Object::Destroy(t) : Object::DestroyImmediate(t);
    target.reset();
  }
};

class UiDestroyedWhileRunning : public ::testing::TestWithParam<std::tuple<Doomed, When, Pointer>> {};

TEST_P(UiDestroyedWhileRunning, NothingReadsItAfterwards) {
  auto [doomed, when, pointer] = GetParam();
  UiScene scene;
  World& world = scene.world;
  lifetime_test::Cast cast;
  cast.MakeBystander(world);
  // Listens on the image, so that it is selectable and draggable.
  scene.self->AddComponent<Handler>();
  world.Step(1.0 / 60);
  scene.Pointer({kOn, false});
  if (pointer != Pointer::Hovering) scene.Pointer({kOn, true});
  if (pointer == Pointer::Selected) scene.Pointer({kOn, false});
  if (pointer == Pointer::Dragging) scene.Pointer({kOn + Vector2(20, 0), true});
  // Confirms that the press and release really selected the image; otherwise the Selected cases
  // would test nothing more than hovering.
  if (pointer == Pointer::Selected) {
    ASSERT_EQ(scene.eventSystem->currentSelectedGameObject(), scene.self.get());
  }

  Object* target = nullptr;
  switch (doomed) {
    case Doomed::ImageObject:
      target = scene.self.get();
      break;
    case Doomed::ImageComponent:
      target = scene.self->GetComponent<Image>();
      break;
    case Doomed::Canvas:
      target = scene.canvas->sceneObject();
      break;
    case Doomed::EventSystem:
      target = scene.eventSystem->sceneObject();
      break;
  }
  // This reference does not keep the target alive; it turns false once the object is destroyed,
  // which is checked after the frames below.
  Ref<Object> watched = target;
  if (when == When::NowBetweenFrames) {
    Object::DestroyImmediate(target);
  } else {
    // Made last, so it runs after the event system in the frame: the canvas's
    // list is older than the destruction until the next LateUpdate.
    auto* d = SceneObject::Create("destroyer")->AddComponent<Destroyer>();
    d->target = target;
    d->later = when == When::LaterInUpdate;
  }
  // A drag goes on with the button held, so the event system keeps handling a drag whose target
  // may have vanished. The other cases rest on the same spot, released.
  const PointerState s =
      pointer == Pointer::Dragging ? PointerState{kOn + Vector2(30, 0), true} : PointerState{kOn, false};
  for (int i = 0; i < 3; ++i) scene.Pointer(s);
  EXPECT_FALSE(watched);
  scene.Pointer({kOn, true});
  scene.Pointer({kOn, false});
  // The sibling still takes clicks while its canvas and the event system live.
  if (scene.canvas && scene.eventSystem) {
    auto* probe = scene.sibling->AddComponent<Handler>();
    probe->kind = Kind::Click;
    probe->armed = true;
    scene.Pointer({kOnSibling, true});
    scene.Pointer({kOnSibling, false});
    EXPECT_EQ(probe->calls, 1);
  }
  cast.ExpectBystanderUndisturbed(world);
}

// Four targets, three moments and three pointer states make 36 cases.
INSTANTIATE_TEST_SUITE_P(
    EveryTargetAndMoment, UiDestroyedWhileRunning,
    ::testing::Combine(::testing::Values(Doomed::ImageObject, Doomed::ImageComponent, Doomed::Canvas,
                                         Doomed::EventSystem),
                       ::testing::Values(When::NowBetweenFrames, When::NowInUpdate, When::LaterInUpdate),
                       ::testing::Values(Pointer::Hovering, Pointer::Selected, Pointer::Dragging)));

}  // namespace
