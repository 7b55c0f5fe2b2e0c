/*
 * Checks a component that keeps a user record and dictionaries of friends, messages and avatars,
 * and that records requests without sending them. The fixture adds one such component to a fresh
 * world, and Fill gives it data, so that a test can see what Login, Clear and DeleteMessage
 * remove. The last test goes through the reflection registry instead of the C++ members and checks
 * that both reach the same user record.
 */
#include <gtest/gtest.h>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "services/FBHandler.h"

namespace {
using namespace engine;

class FBHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { fb_ = SceneObject::Create("fb")->AddComponent<FBHandler>(); }
  // Puts one entry in each dictionary and sets both user fields, so an assertion that something is
  // empty afterwards can't pass on a component that never held data.
  void Fill() {
    fb_->mUser->userId = "42";
    fb_->mUser->name = "Player";
    fb_->mFriends["7"] = std::make_shared<FBUser>(FBUser{"7", "Friend"});
    fb_->mMessages["m1"] = std::make_shared<FBMessage>(FBMessage{"m1", "7", "Friend", "coins!", "{}"});
    fb_->mAvatars["7"] = fb_->sceneObject();
  }

  World world_;
  FBHandler* fb_ = nullptr;
};

TEST_F(FBHandlerTest, NeverLogsInAndLoginOnlyClears) {
  EXPECT_EQ(FBHandler::instance.get(), fb_);
  // A second component must not take over the static instance, which already points at the
  // fixture's own.
  SceneObject::Create("later")->AddComponent<FBHandler>();
  EXPECT_EQ(FBHandler::instance.get(), fb_) << "the first one stays";
  Fill();
  EXPECT_FALSE(fb_->isLoggedIn());
  fb_->Login();
  EXPECT_FALSE(fb_->isLoggedIn());
  EXPECT_TRUE(fb_->friends().empty());
  EXPECT_FALSE(fb_->mUser->userId.has_value());
  EXPECT_FALSE(fb_->hasFetchFriends());
}

TEST_F(FBHandlerTest, ClearEmptiesTheDictionariesAndForgetsOnlyTheUsersId) {
  Fill();
  // Held across Clear, so the comparison below shows that the record was kept and not replaced by
  // a new one.
  auto user = fb_->user();
  fb_->Clear();
  EXPECT_TRUE(fb_->friends().empty());
  EXPECT_TRUE(fb_->messages().empty());
  EXPECT_TRUE(fb_->avatars().empty());
  ASSERT_EQ(fb_->user(), user) << "the same user record";
  EXPECT_FALSE(user->userId.has_value());
  EXPECT_EQ(user->name, "Player");
}

TEST_F(FBHandlerTest, AvatarsAndMessagesByKey) {
  Fill();
  EXPECT_EQ(fb_->GetAvatar("7"), fb_->sceneObject());
  EXPECT_EQ(fb_->GetAvatar("8"), nullptr);
  // An unknown key must leave the dictionary as it was: the size stays 1 until "m1" is deleted.
  fb_->DeleteMessage("absent");
  EXPECT_EQ(fb_->messages().size(), 1u);
  fb_->DeleteMessage("m1");
  EXPECT_TRUE(fb_->messages().empty());
}

TEST_F(FBHandlerTest, RequestsAreBuiltButNotSent) {
  EXPECT_FALSE(fb_->lastRequest());
  struct Case {
    std::function<void()> call;
    FBRequest expected;
  };
  const Case cases[] = {
      {[&] { fb_->InviteFriends(); }, {"Play Slots with me!", "Slots is a awsome slots game! Check it out", "", ""}},
      {[&] { fb_->AskForFreeCoin("7"); },
       {"Play Slots with me!", "please give me some coins in Slots", "{\"askcoin\": 1}", "7"}},
      {[&] { fb_->SendFreeCoin("9"); },
       {"Play Slots with me!", "Send you gift of free coins in Slots", "{\"sendcoin\": 1}", "9"}},
  };
  // Each call must replace the request before it. The recipients differ ("", then "7", then "9"),
  // so a request left over from the previous case fails the comparison.
  for (const Case& c : cases) {
    c.call();
    ASSERT_TRUE(fb_->lastRequest());
    EXPECT_EQ(fb_->lastRequest()->title, c.expected.title);
    EXPECT_EQ(fb_->lastRequest()->message, c.expected.message);
    EXPECT_EQ(fb_->lastRequest()->data, c.expected.data);
    EXPECT_EQ(fb_->lastRequest()->to, c.expected.to);
  }
  EXPECT_FALSE(fb_->isLoggedIn());
}

// Scripts that set fb.mUser.userId change the component's own user.
TEST_F(FBHandlerTest, ScriptsSeeTheUserByReference) {
  auto& registry = reflect::Registry::instance();
  const reflect::ClassInfo* handler = registry.findClass("FBHandler");
  const reflect::ClassInfo* user = registry.findClass("FBUser");
  ASSERT_TRUE(handler && user && registry.findClass("FBMessage"));
  const reflect::Member* mUser = handler->findMemberInHierarchy("mUser");
  ASSERT_NE(mUser, nullptr);
  // The value wraps a pointer to the component's record, not a copy, which is why the write of
  // "abc" below shows up in fb_->mUser.
  reflect::Value v = mUser->get(static_cast<Object*>(fb_), reflect::Owner{fb_->handle(), nullptr});
  auto* record = v.tryAs<reflect::RecordValue>();
  ASSERT_NE(record, nullptr);
  const reflect::Member* userId = user->findMember("userId");
  ASSERT_NE(userId, nullptr);
  // An optional without a value reads as nil, and writing nil empties it again.
  EXPECT_TRUE(userId->get(record->record.get(), {}).isNil());
  userId->set(record->record.get(), reflect::Value("abc"));
  EXPECT_EQ(fb_->mUser->userId, "abc");
  userId->set(record->record.get(), reflect::Value(reflect::Nil{}));
  EXPECT_FALSE(fb_->mUser->userId.has_value());
  for (const char* name : {"GetAvatar", "Clear", "isLoggedIn", "Login", "Logout", "InviteFriends", "AskForFreeCoin",
                           "SendFreeCoin", "Share", "CheckIncomingMessage", "DeleteMessage", "FBEvent", "instance",
                           "user", "friends", "hasFetchFriends", "messages", "avatars"})
    EXPECT_NE(handler->findMember(name), nullptr) << name;
}

}  // namespace
