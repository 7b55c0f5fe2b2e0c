#pragma once
// The scripts' access point to the social network. No social SDK is attached:
// the component keeps the player, friends, incoming requests and avatars and
// answers the scripts' calls, but never logs in and never sends or receives.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/reflect/Value.h"

// A social network user.
struct FBUser {
  std::optional<std::string> userId;  // null until known, and after Clear
  std::string name;
};

// An incoming request from a friend.
struct FBMessage {
  std::string messageId;
  std::string from;  // the sender's user ID
  std::string fromName;
  std::string message;
  std::string data;
};

// A request as it would be sent; the last one built is kept for inspection.
struct FBRequest {
  std::string title;
  std::string message;
  std::string data;  // empty: none
  std::string to;    // empty: the friends picker
};

class FBHandler : public engine::Behaviour {
 public:
  // The first FBHandler created.
  static inline engine::Ref<FBHandler> instance;

  std::shared_ptr<FBUser> mUser = std::make_shared<FBUser>();
  std::map<std::string, std::shared_ptr<FBUser>> mFriends;
  std::map<std::string, std::shared_ptr<FBMessage>> mMessages;
  std::map<std::string, engine::Ref<engine::Object>> mAvatars;  // textures by user ID
  bool mHasFetchFriends = false;

  // Reserved for notifying the scripts; nothing sets or calls them while no SDK is attached.
  engine::reflect::Value mLuaTable;
  std::function<void(engine::reflect::Value)> mLuaOnFBConnectChanged, mLuaOnProfile, mLuaOnFetchFriends, mLuaOnMessage;
  std::function<void(engine::reflect::Value, std::string)> mLuaOnAvatar, mLuaOnSendedFreeCoinToFriend,
      mLuaOnAskFreeCoinFromFriend;

  void Awake() override;

  const std::shared_ptr<FBUser>& user() const { return mUser; }
  std::map<std::string, std::shared_ptr<FBUser>>& friends() { return mFriends; }
  bool hasFetchFriends() const { return mHasFetchFriends; }
  std::map<std::string, std::shared_ptr<FBMessage>>& messages() { return mMessages; }
  std::map<std::string, engine::Ref<engine::Object>>& avatars() { return mAvatars; }

  // The texture stored for fbid, or null.
  engine::Object* GetAvatar(const std::string& fbid) const;
  // Empties messages, friends and avatars and forgets the user's ID (the name stays).
  void Clear();
  bool isLoggedIn() const { return false; }
  void Login();
  void Logout() {}
  void InviteFriends();
  void AskForFreeCoin(const std::string& to);
  void SendFreeCoin(const std::string& friendId);
  void Share(const std::string& title, const std::string& message) {}
  void CheckIncomingMessage() {}
  void DeleteMessage(const std::string& messageId) { mMessages.erase(messageId); }
  void FBEvent(const std::string& strEventName, const std::map<std::string, engine::reflect::Value>& mapEventValues) {}

  const std::optional<FBRequest>& lastRequest() const { return lastRequest_; }

 private:
  std::optional<FBRequest> lastRequest_;
};
