/*
 * Keeps the player, friends, incoming requests and avatars in memory for the scripts, and builds
 * the texts of outgoing requests. InviteFriends, AskForFreeCoin and SendFreeCoin all go through
 * BuildRequest and store the result in lastRequest_, each replacing the one before. The
 * registration at the end exposes the data and the calls to scripts, with small lambdas where a
 * map, an optional or a string argument needs adapting.
 */
#include "services/FBHandler.h"

#include "engine/core/Errors.h"
#include "engine/core/NumberFormat.h"
#include "engine/core/Reflect.h"
#include "host/Config.h"

using namespace engine;

namespace {

// These views do not own their text; they refer to the constants in Config. Being constexpr, they
// need those values at compile time.
constexpr std::string_view kAppName = Config::APP_NAME;
constexpr std::string_view kAskCoinKey = Config::FB_ASKCOIN_KEY;
constexpr std::string_view kSendCoinKey = Config::FB_SENDCOIN_KEY;

// Puts the app name in place of {0} in both the title and the message. For an app called Foo, the
// coin request reads "please give me some coins in Foo" under the title "Play Foo with me!".
FBRequest BuildRequest(std::string_view message, std::string_view dataKey, std::string to) {
  FBRequest r;
  r.title = NumberFormat::Format("Play {0} with me!", kAppName);
  r.message = NumberFormat::Format(message, kAppName);
  // A key k gives the data text {"k": 1}. The key is inserted without escaping, so it must not
  // contain quotes or backslashes. With an empty key, as in an invitation, data stays empty.
  if (!dataKey.empty()) r.data = "{\"" + std::string(dataKey) + "\": 1}";
  r.to = std::move(to);
  return r;
}

}  // namespace

// Only the first handler becomes the instance. A later one is not disabled and keeps its own
// separate data.
void FBHandler::Awake() {
  if (!instance) instance = this;
}

// Uses find because operator[] would add an entry for an unknown ID and is not allowed in a const
// method. The returned pointer carries no ownership.
Object* FBHandler::GetAvatar(const std::string& fbid) const {
  auto it = mAvatars.find(fbid);
  return it == mAvatars.end() ? nullptr : it->second.get();
}

// The maps are emptied before mUser is checked, so when mUser is null the exception leaves them
// already cleared. Scripts can reach mUser as a field, which is why it may be null here.
// lastRequest_ is kept.
void FBHandler::Clear() {
  mMessages.clear();
  mFriends.clear();
  mAvatars.clear();
  if (!mUser) throw NullReferenceException("FBHandler.mUser is null");
  // Resets the ID inside the shared FBUser instead of replacing the object, so whoever else holds
  // that user sees the ID disappear too.
  mUser->userId.reset();
}

// Only resets the data, and isLoggedIn still returns false afterwards. A null mUser makes this
// throw, as it does in Clear.
void FBHandler::Login() { Clear(); }

// The request operations build their texts and stop: there is no SDK to send them.
void FBHandler::InviteFriends() { lastRequest_ = BuildRequest("{0} is a awsome slots game! Check it out", {}, {}); }

// The recipient is stored as given, without checking it against mFriends, so an unknown ID is
// accepted as well.
void FBHandler::AskForFreeCoin(const std::string& to) {
  lastRequest_ = BuildRequest("please give me some coins in {0}", kAskCoinKey, to);
}

// Takes the same path as AskForFreeCoin; the different data key is what tells a gift from a
// request for coins.
void FBHandler::SendFreeCoin(const std::string& friendId) {
  lastRequest_ = BuildRequest("Send you gift of free coins in {0}", kSendCoinKey, friendId);
}

using namespace engine::reflect;

REELWICK_REFLECT(FBHandler) {
  // The optional userId is exposed as a property so that an unknown ID reads as nil. An empty
  // string is a different state: it is a set ID and reads as a string.
  Class<FBUser>("FBUser", "A social network user")
      .constructor<>("An empty user")
      .property(
          "userId", [](FBUser& u) -> Value { return u.userId ? Value(*u.userId) : Value(Nil{}); },
          [](FBUser& u, Value v) {
            // Assigning nil returns the user to the unknown state, the same one Clear leaves
            // behind. Other values go through the string conversion.
            if (v.isNil()) {
              u.userId.reset();
            } else {
              u.userId = Convert<std::string>::from(v);
            }
          },
          "The user's ID, or nil")
      .field("name", &FBUser::name, "The user's name");

  Class<FBMessage>("FBMessage", "An incoming request from a friend")
      .constructor<>("An empty message")
      .field("messageId", &FBMessage::messageId, "The request's ID")
      .field("from", &FBMessage::from, "The sender's user ID")
      .field("fromName", &FBMessage::fromName, "The sender's name")
      .field("message", &FBMessage::message, "The request's text")
      .field("data", &FBMessage::data, "The request's data text");

  // The lambdas for friends, messages and avatars are declared to return auto&; with plain auto
  // they would return a copy of the whole map. The methods that take strings are wrapped so that
  // they receive their arguments by value.
  Class<FBHandler>("FBHandler", "The social network bridge; no SDK is attached, so nothing is sent")
      .base<Behaviour>()
      .staticField("instance", &FBHandler::instance, "The first FBHandler created")
      .field("mUser", &FBHandler::mUser, "The player")
      .field("mFriends", &FBHandler::mFriends, "Friends by user ID")
      .field("mMessages", &FBHandler::mMessages, "Incoming requests by message ID")
      .field("mAvatars", &FBHandler::mAvatars, "Avatar textures by user ID")
      .field("mHasFetchFriends", &FBHandler::mHasFetchFriends, "Whether the friend list was fetched")
      .field("mLuaTable", &FBHandler::mLuaTable, "Reserved for script notifications")
      .field("mLuaOnFBConnectChanged", &FBHandler::mLuaOnFBConnectChanged, "Reserved: connection changed")
      .field("mLuaOnProfile", &FBHandler::mLuaOnProfile, "Reserved: profile arrived")
      .field("mLuaOnFetchFriends", &FBHandler::mLuaOnFetchFriends, "Reserved: friends arrived")
      .field("mLuaOnMessage", &FBHandler::mLuaOnMessage, "Reserved: requests arrived")
      .field("mLuaOnAvatar", &FBHandler::mLuaOnAvatar, "Reserved: an avatar arrived")
      .field("mLuaOnSendedFreeCoinToFriend", &FBHandler::mLuaOnSendedFreeCoinToFriend, "Reserved: coins sent")
      .field("mLuaOnAskFreeCoinFromFriend", &FBHandler::mLuaOnAskFreeCoinFromFriend, "Reserved: coins asked for")
      .readonly("user", &FBHandler::user, "The player")
      .readonly(
          "friends", [](FBHandler & h) -> auto& { return h.friends(); }, "Friends by user ID")
      .readonly("hasFetchFriends", &FBHandler::hasFetchFriends, "Whether the friend list was fetched")
      .readonly(
          "messages", [](FBHandler & h) -> auto& { return h.messages(); }, "Incoming requests by message ID")
      .readonly(
          "avatars", [](FBHandler & h) -> auto& { return h.avatars(); }, "Avatar textures by user ID")
      .method(
          "GetAvatar", [](FBHandler& h, std::string id) { return h.GetAvatar(id); }, "The avatar of a user, or nil")
      .names({"fbid"})
      .method("Clear", &FBHandler::Clear, "Forgets friends, requests, avatars and the user's ID")
      .method("isLoggedIn", &FBHandler::isLoggedIn, "Always false: no SDK is attached")
      .method("Login", &FBHandler::Login, "Clears; nothing else without an SDK")
      .method("Logout", &FBHandler::Logout, "Does nothing")
      .method("InviteFriends", &FBHandler::InviteFriends, "Builds an invitation; nothing is sent")
      .method(
          "AskForFreeCoin", [](FBHandler& h, std::string to) { h.AskForFreeCoin(to); },
          "Builds a request for coins; nothing is sent")
      .names({"to"})
      .method(
          "SendFreeCoin", [](FBHandler& h, std::string id) { h.SendFreeCoin(id); },
          "Builds a coin gift; nothing is sent")
      .names({"friendId"})
      .method(
          "Share", [](FBHandler& h, std::string title, std::string message) { h.Share(title, message); },
          "Does nothing")
      .names({"title", "message"})
      .method("CheckIncomingMessage", &FBHandler::CheckIncomingMessage, "Does nothing")
      .method(
          "DeleteMessage", [](FBHandler& h, std::string id) { h.DeleteMessage(id); }, "Removes an incoming request")
      .names({"messageId"})
      .method("FBEvent",
              [](FBHandler& h, std::string name, std::map<std::string, Value> values) { h.FBEvent(name, values); },
              "Does nothing", {Value(Nil{})})
      .names({"eventName", "eventValues"})
      .readonly(
          "lastRequest",
          [](const FBHandler& h) -> std::shared_ptr<FBRequest> {
            // Before the first request the optional is empty and the result is null. Otherwise the
            // caller gets its own copy, so changing it does not touch lastRequest_, and a later
            // request does not alter it.
            return h.lastRequest() ? std::make_shared<FBRequest>(*h.lastRequest()) : nullptr;
          },
          "A copy of the last request built (nothing is sent), or nil");
  // Unlike FBUser and FBMessage, this class registers no constructor, so a script gets its
  // instances from lastRequest.
  Class<FBRequest>("FBRequest", "A social network request as it would be sent")
      .field("title", &FBRequest::title, "The request's title")
      .field("message", &FBRequest::message, "The request's text")
      .field("data", &FBRequest::data, "Its data text; empty for none")
      .field("to", &FBRequest::to, "The friend it goes to; empty for the friends picker");
}
