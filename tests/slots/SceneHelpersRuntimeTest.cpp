// The scene helpers that drive other layers: alpha of drawn components, the
// volume fade on the tween runner, sending a web request to a loopback server,
// and the same helpers and the machine's line renderers reached from Lua.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SlotsTestSupport.h"
#include "engine/anim/Tween.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Errors.h"
#include "engine/core/Routine.h"
#include "engine/net/WebRequest.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/SpriteRenderer.h"
#include "host/BootBehaviour.h"
#include "slots/SceneObjectExtention.h"
#include "slots/SlotsGame.h"
#include "support/StepUntil.h"
#include "support/TestHttpServer.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
// The text headers use the font asset, materials and meshes without including them.
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace {
using namespace engine;
using slots_test::SlotsWorld;
using testing_support::StepUntil;
using testing_support::TestHttpServer;

// Checks the scene helpers on real engine components: SetAlpha on drawn components, VolumeTo on an
// audio source, Send on a web request and the corner count on a RectTransform. Time-based results
// appear only when the test steps the world, which drives tweens, routines and request completion.
// The Lua tests install a script environment in BootBehaviour, call the same helpers through their
// registered names and read the results back from script globals. That environment and the screen
// size are static, so a test that changes them puts them back at its end.
TEST(SceneObjectExtentionAlpha, SpriteKeepsItsColourAndTakesTheAlpha) {
  SlotsWorld w;
  auto* sprite = SceneObject::Create("s")->AddComponent<SpriteRenderer>();
  sprite->setColor(Color(0.2f, 0.4f, 0.6f, 1));
  // Goes down to 0 and back up to 1, which shows that a fully transparent sprite has not lost its
  // colour.
  for (float alpha : {0.3f, 0.0f, 1.0f}) {
    SceneObjectExtention::SetAlpha(sprite, alpha);
    EXPECT_EQ(sprite->color(), Color(0.2f, 0.4f, 0.6f, alpha));
  }
  // The cast selects the sprite overload, because a bare nullptr would not name one component
  // type.
  EXPECT_THROW(SceneObjectExtention::SetAlpha(static_cast<SpriteRenderer*>(nullptr), 0.5f), NullReferenceException);
}

TEST(SceneObjectExtentionAlpha, UiImageAndBothTextVariantsKeepTheirColour) {
  SlotsWorld w;
  SceneObject* canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto* image = SceneObject::Create("Image", canvas->transform())->AddComponent<Image>();
  auto* uiText = SceneObject::Create("UiText", canvas->transform())->AddComponent<SdfTextUI>();
  auto* worldText = SceneObject::Create("WorldText")->AddComponent<SdfText>();
  image->setColor(Color(0.1f, 0.2f, 0.3f, 1));
  uiText->setColor(Color(0.4f, 0.5f, 0.6f, 1));
  // Starts at half alpha so the test can tell replacing from multiplying: setting 0.75 must give
  // 0.75, not 0.375.
  worldText->setColor(Color(0.7f, 0.8f, 0.9f, 0.5f));
  SceneObjectExtention::SetAlpha(image, 0.25f);
  SceneObjectExtention::SetAlpha(uiText, 0.5f);
  SceneObjectExtention::SetAlpha(worldText, 0.75f);
  EXPECT_EQ(image->color(), Color(0.1f, 0.2f, 0.3f, 0.25f));
  EXPECT_EQ(uiText->color(), Color(0.4f, 0.5f, 0.6f, 0.5f));
  EXPECT_EQ(worldText->color(), Color(0.7f, 0.8f, 0.9f, 0.75f));

  // From Lua the overload follows the component's class.
  Reelwick::ScriptEnvironment::SetCurrent(nullptr);
  BootBehaviour::scriptEnv = std::make_shared<engine::script::Environment>();
  BootBehaviour::scriptEnv->DoString(R"(
    local canvas = Engine.SceneObject("LuaCanvas")
    canvas:AddComponent(Engine.Canvas)
    local image = Engine.SceneObject("LuaImage")
    image.transform:SetParent(canvas.transform)
    local img = image:AddComponent(Engine.Image)
    local text = Engine.SceneObject("LuaText"):AddComponent(Engine.SdfText)
    SceneObjectExtention.SetAlpha(img, 0.125)
    SceneObjectExtention.SetAlpha(text, 0.375)
    imageAlpha, textAlpha = img.color.a, text.color.a
  )");
  // A missing global becomes -1, which fails the comparison instead of reading an empty result.
  EXPECT_FLOAT_EQ(BootBehaviour::scriptEnv->Get<float>("imageAlpha").value_or(-1), 0.125f);
  EXPECT_FLOAT_EQ(BootBehaviour::scriptEnv->Get<float>("textAlpha").value_or(-1), 0.375f);
  BootBehaviour::scriptEnv.reset();
}

TEST(SceneObjectExtentionVolumeTo, ReachesTheTargetAfterTheDurationLinearly) {
  SlotsWorld w;
  auto* source = SceneObject::Create("music")->AddComponent<AudioSource>();
  source->setVolume(1);
  SceneObjectExtention::VolumeTo(source, 0.2f, 0.5f);
  EXPECT_FLOAT_EQ(source->volume(), 1.0f);  // nothing moves before the tween runs
  w.world.Step(0.25);
  // Half of the 0.5 seconds has passed, so half of the 0.8 drop is done: 1 - 0.4 = 0.6. After
  // 0.375 seconds three quarters are done: 1 - 0.6 = 0.4.
  EXPECT_NEAR(source->volume(), 0.6f, 1e-4f);
  w.world.Step(0.125);
  EXPECT_NEAR(source->volume(), 0.4f, 1e-4f);
  w.world.Step(0.125);
  EXPECT_FLOAT_EQ(source->volume(), 0.2f);
  // The tween is looked up by the scene object, not by the audio source, which is why the next
  // test can remove the source and still have a running tween.
  EXPECT_FALSE(Tween::IsTweening(source->sceneObject()));
  // The fade is over: a volume set afterwards stays.
  source->setVolume(0.9f);
  w.world.Step(0.1);
  EXPECT_FLOAT_EQ(source->volume(), 0.9f);
}

TEST(SceneObjectExtentionVolumeTo, StartsFromTheCurrentVolumeAndEndsWithTheSourcesObject) {
  SlotsWorld w;
  SceneObject* go = SceneObject::Create("sfx");
  auto* source = go->AddComponent<AudioSource>();
  source->setVolume(0.2f);
  SceneObjectExtention::VolumeTo(source, 1.0f, 1.0f);
  w.world.Step(0.5);
  // The start is the volume at the call: 0.2 + 0.8 * 0.5 = 0.6. A fade from 0 would give 0.5 here.
  EXPECT_NEAR(source->volume(), 0.6f, 1e-4f);
  EXPECT_TRUE(Tween::IsTweening(go));
  // Removing only the source leaves a running tween with nothing to write to.
  Object::DestroyImmediate(source);
  w.world.Step(0.25);
  EXPECT_EQ(w.log->count(LogLevel::Error), 0u);
  // Destroying the object ends the tween quietly.
  auto* other = go->AddComponent<AudioSource>();
  SceneObjectExtention::VolumeTo(other, 0.0f, 1.0f);
  // Destroy takes effect through the world step, so the tween may still be registered during the
  // first step. The second step lets the runner finish before the count is checked.
  Object::Destroy(go);
  w.world.Step(0.5);
  w.world.Step(0.5);
  EXPECT_EQ(w.log->count(LogLevel::Error), 0u);
  EXPECT_EQ(Tween::system().runningCount(), 0u);
  EXPECT_THROW(SceneObjectExtention::VolumeTo(nullptr, 1, 1), NullReferenceException);
}

// Awaits one web request in a routine and copies its outcome into plain fields. The request must
// be set before the first world step, because Start launches the routine and the routine uses it
// at once.
class Fetcher : public Behaviour {
 public:
  std::shared_ptr<WebRequest> request;
  // The starting values of error and status cannot be mistaken for a good answer, so a routine
  // that never resumed fails the checks.
  std::string text, error = "not run";
  int64_t status = -1;
  bool resumed = false;
  void Start() override { World::current()->StartRoutine(this, Run()); }
  Routine Run() {
    // Send starts the request and hands it back as the thing to await; the routine continues when
    // the request is done.
    co_await SceneObjectExtention::Send(request);
    text = request->text();
    error = request->error();
    status = request->responseCode();
    // Set last, so a test that waits for this flag finds the other fields filled.
    resumed = true;
  }
};

TEST(SceneObjectExtentionSend, StartsTheRequestAndARoutineAwaitsItsAnswer) {
  SlotsWorld w;
  TestHttpServer server;
  server.Serve("/odds", 200, "{\"rate\":95}");
  server.Serve("/gone", 404, "no such file");

  auto* ok = SceneObject::Create("ok")->AddComponent<Fetcher>();
  ok->request = WebRequest::Get(server.url("/odds"));
  auto* missing = SceneObject::Create("missing")->AddComponent<Fetcher>();
  missing->request = WebRequest::Get(server.url("/gone"));
  // A 404 answer resumes the routine just like a 200 one; the failure is reported through error
  // and isHttpError, not by an exception.
  ASSERT_TRUE(StepUntil(w.world, [&] { return ok->resumed && missing->resumed; }));
  EXPECT_EQ(ok->text, "{\"rate\":95}");
  EXPECT_EQ(ok->error, "");
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(missing->status, 404);
  EXPECT_NE(missing->error, "");
  EXPECT_TRUE(missing->request->isHttpError());
  // Awaiting the returned request must not send it a second time.
  EXPECT_EQ(server.requestCount("/odds"), 1);
}

TEST(SceneObjectExtentionSend, ReturnsTheSameRequestStartedAndRefusesMisuse) {
  SlotsWorld w;
  TestHttpServer server;
  server.Serve("/a", 200, "alpha");
  auto request = WebRequest::Get(server.url("/a"));
  std::shared_ptr<WebRequest> operation = SceneObjectExtention::Send(request);
  EXPECT_EQ(operation, request);
  EXPECT_TRUE(request->sent());
  // Send returns before the answer is there; the request finishes while StepUntil steps the world.
  EXPECT_FALSE(request->isDone());
  // A request can be sent once only, and a second Send is refused even while the first is still
  // under way.
  EXPECT_THROW(SceneObjectExtention::Send(request), InvalidOperationException);
  ASSERT_TRUE(StepUntil(w.world, [&] { return request->isDone(); }));
  EXPECT_EQ(request->text(), "alpha");
  EXPECT_THROW(SceneObjectExtention::Send(nullptr), NullReferenceException);
}

// The helpers and the machine's line renderers as the scripts see them.
TEST(SceneObjectExtentionLua, ScriptsFadeSendAndSetAlphaAndHoldLineRenderers) {
  SlotsWorld w;
  TestHttpServer server;
  server.Serve("/ping", 200, "pong");
  Reelwick::ScriptEnvironment::SetCurrent(nullptr);
  BootBehaviour::scriptEnv = std::make_shared<engine::script::Environment>();
  auto& env = *BootBehaviour::scriptEnv;
  // The server's address is known only at run time, so it goes in as a global for the fixed script
  // below.
  env.DoString("pingUrl = '" + server.url("/ping") + "'");
  env.DoString(R"(
    local go = Engine.SceneObject("Speaker")
    source = go:AddComponent(Engine.AudioSource)
    source.volume = 0.5
    SceneObjectExtention.VolumeTo(source, 0, 1)
    sprite = Engine.SceneObject("Sprite"):AddComponent(Engine.SpriteRenderer)
    sprite.color = Engine.Color(1, 0.5, 0.25, 1)
    SceneObjectExtention.SetAlpha(sprite, 0.5)
    spriteAlpha = sprite.color.a
    spriteGreen = sprite.color.g
    request = SceneObjectExtention.Send(Engine.WebRequest.Get(pingUrl))

    local machine = Engine.SceneObject("Machine"):AddComponent(Reelwick.SlotsGame)
    local line = Engine.SceneObject("Line"):AddComponent(Engine.LineRenderer)
    machine.m_allWinLines[3] = line
    machine.m_CurWinLine = line
    sameLine = machine.m_allWinLines[3] == machine.m_CurWinLine
    wrongKind = not pcall(function() machine.m_CurWinLine = sprite end)
  )");
  EXPECT_FLOAT_EQ(env.Get<float>("spriteAlpha").value_or(-1), 0.5f);
  // Green keeps its 0.5 from the script's colour, so only the alpha was written.
  EXPECT_FLOAT_EQ(env.Get<float>("spriteGreen").value_or(-1), 0.5f);
  EXPECT_EQ(env.Get<bool>("sameLine"), true);
  // The field takes line renderers only; assigning a sprite raises a Lua error, which pcall turns
  // into false.
  EXPECT_EQ(env.Get<bool>("wrongKind"), true);
  // Adding the component from Lua also sets the static instance, which gives the C++ side its way
  // to the machine.
  auto* machine = Reelwick::SlotsGame::instance.get();
  ASSERT_NE(machine, nullptr);
  // This array keeps its C++ index in Lua: slot 3 in the script is slot 3 here, with no shift by
  // one.
  ASSERT_NE(machine->m_allWinLines[3].get(), nullptr);
  EXPECT_EQ(machine->m_allWinLines[3]->sceneObject()->name(), "Line");

  w.world.Step(0.5);
  // Half of the one-second fade from 0.5 to 0 is done, which leaves 0.25.
  EXPECT_NEAR(env.Get<float>("source.volume").value_or(-1), 0.25f, 1e-4f);
  ASSERT_TRUE(StepUntil(w.world, [&] { return env.Get<bool>("request.isDone").value_or(false); }));
  EXPECT_EQ(env.Get<std::string>("request.text"), "pong");
  // The environment is held by a static member and would otherwise outlive this test's world.
  BootBehaviour::scriptEnv.reset();
}

TEST(SceneObjectExtentionVisibility, RealRectTransformSeenByACamera) {
  SlotsWorld w;
  Screen::SetSize(200, 100);
  SceneObject* camGo = SceneObject::Create("Camera");
  camGo->transform()->setPosition(Vector3(0, 0, -10));
  auto* camera = camGo->AddComponent<Camera>();
  // The orthographic size is half the visible height, so 50 shows 100 units on 100 pixels, and the
  // view covers x from -100 to 100.
  camera->setOrthographicSize(50);  // one world unit per pixel, the origin in the middle
  SceneObject* go = SceneObject::Create("Panel");
  RectTransform* rect = RectTransform::Ensure(go);
  ASSERT_NE(rect, nullptr);
  rect->setSizeDelta(Vector2(20, 20));
  rect->setPosition(Vector3(0, 0, 0));
  EXPECT_EQ(SceneObjectExtention::CountCornersVisible(rect, camera), 4);
  EXPECT_TRUE(SceneObjectExtention::IsFullyVisible(rect, camera));
  // The panel is 20 wide, so its corners lie at x = 90 and x = 110 with the screen edge at 100;
  // two of them remain visible.
  rect->setPosition(Vector3(100, 0, 0));  // straddles the right edge
  EXPECT_EQ(SceneObjectExtention::CountCornersVisible(rect, camera), 2);
  EXPECT_TRUE(SceneObjectExtention::IsVisible(rect, camera));
  EXPECT_FALSE(SceneObjectExtention::IsFullyVisible(rect, camera));
  rect->setPosition(Vector3(500, 0, 0));
  EXPECT_EQ(SceneObjectExtention::CountCornersVisible(rect, camera), 0);
  // The screen size is global, so it is set back for later tests.
  Screen::SetSize(1920, 1080);
}

}  // namespace
