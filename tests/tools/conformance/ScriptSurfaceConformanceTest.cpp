// Everything the game's scripts are promised is in the registry, under the names
// they use; and `reelwick api` lists exactly what the registry holds.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/reflect/Registry.h"
#include "reelwick/Runtime.h"
#include "script/ApiListing.h"
#include "support/RunProgram.h"

namespace {

using engine::reflect::ClassInfo;
using engine::reflect::ClassKind;
using engine::reflect::Member;
using engine::reflect::MemberKind;
using engine::reflect::Registry;

// The one call an app makes; this program links --as-needed and names no class's symbol.
[[maybe_unused]] const bool kRegistered = (reelwick::RegisterAllClasses(), true);

// How scripts use a member: call it, read and assign it, only read it, or only assign it.
enum class Use { Call, ReadWrite, Read, Write };

// One row of promises: a class name as scripts spell it, then four lists in the order calls,
// readWrite, read, write. Rows are filled by position, so a list can be left off at the end but
// not in the middle. CurveSpine writes {} for its empty read list so that "center" lands in write.
struct ClassEntry {
  const char* name = "";
  // The Use a member is checked against comes from the list it stands in, so moving a name from
  // one list to another changes what the registry must offer for it.
  std::vector<const char*> calls = {}, readWrite = {}, read = {}, write = {};
};

// The host's own classes with their promised operations and fields.
const std::vector<ClassEntry>& OwnClasses() {
  // Built on the first call and kept for the rest of the program, so the returned reference and
  // the entries Walk points into stay valid. A class may have more than one row: BootBehaviour has
  // two, and each is checked by itself.
  static const std::vector<ClassEntry> table = {
      {"BootBehaviour",
       {"GetAssetBundle", "SetAssetBundle", "LoadLuaAndScene"},
       {"instance", "scriptEnv", "m_nThemeTestType", "m_editorTest", "m_giveMangDepots", "m_googleServiceAvailable"}},
      {"CoinFly", {"Fly", "Clear"}, {"m_coinCount", "m_frameTime", "coinFlipSprites", "instance"}},
      {"Config", {}, {"IS_TESTER", "ENGINE_2017_API"}},
      {"CurveAlphaMask", {"AddCurveChild", "AddCurveSpineChild"}, {"showMask"}},
      {"CurveItem",
       {"Build", "SetMaskArea"},
       {"sortingOrder", "m_color", "m_mainSprite", "m_size", "m_sortingLayerName", "blendOption", "mVector3Pool"},
       {"worldRect", "worldCorners"},
       {"alpha", "color", "center"}},
      {"CurveSpine", {"Build", "SetMaskArea"}, {"sortingOrder", "color", "alpha"}, {}, {"center"}},
      {"CustomerParticleForSliceMask", {}, {"m_OriginalMmaterial"}},
      {"CustomerParticleMasked", {"UpdateMaskGroupClipRect"}, {"m_SelfSoftMask", "m_Texture"}},
      {"CustomerRectMaskGroup",
       {"UpdateAllMaskChild", "GetWorldRect", "AddMaskChild", "RemoveMaskChild"},
       {"m_SpriteMask"}},
      {"CustomerRectMaskGroupChildren", {"SetGroupMask", "UpdateMaskGroupClipRect"}, {"ValidParentMaskGroup"}},
      {"CustomerSpineAnimatorMasked", {"UpdateMaskGroupClipRect"}},
      {"CustomerSpineMasked", {"UpdateMaskGroupClipRect"}},
      {"CustomerSdfTextMasked", {"UpdateMaskGroupClipRect"}},
      {"CustomerSpriteMasked", {"UpdateMaskGroupClipRect"}, {"m_SelfSoftMask", "m_blendOption"}},
      {"CustomerTextMeshFontMasked", {"UpdateMaskGroupClipRect"}, {"orUseMaterialBlock"}},
      {"TextMeshFontMasked", {"UpdateMaskGroupClipRect"}, {"orUseMaterialBlock"}},
      {"CustomerTextMesh",
       {"ForceUpdateMesh", "ClearUnusedVertices", "ResetMeshSize"},
       {"text", "characterSize", "color", "m_Text", "m_Color", "m_Font", "mTextAlignment", "m_OffsetY",
        "m_CharacterSize", "m_AutoSize", "m_AutoSizeMaxWidth", "m_AutoSizeMaxSize", "vertexCount", "vertices", "uvs0",
        "colors32", "triangles"},
       // The change event is read as its callback list, to which scripts add and from which they remove
       // handlers; replacing it would cut off the number text that listens to it.
       {"font", "mesh", "alignment", "mProperityChangedEvent"}},
      {"EventTriggerListener",
       {"Get", "OnPointerClick", "OnPointerDown", "OnPointerEnter", "OnPointerExit", "OnPointerUp", "OnSelect",
        "OnUpdateSelected"},
       {"onClick", "onDown", "onEnter", "onExit", "onUp", "onSelect", "onUpdateSelect"}},
      {"FBHandler",
       {"GetAvatar", "Clear", "isLoggedIn", "Login", "Logout", "InviteFriends", "AskForFreeCoin", "SendFreeCoin",
        "Share", "CheckIncomingMessage", "DeleteMessage", "FBEvent"},
       {"instance", "mUser"},
       {"user", "friends", "hasFetchFriends", "messages", "avatars"}},
      {"FBMessage", {}, {"messageId", "from", "fromName", "message", "data"}},
      {"FBUser", {}, {"userId", "name"}},
      // The seven behaviour-bridge components: Start looks the table's functions up.
      {"GameLua.BaseLuaBehaviour", {"Start"}},
      {"GameLua.BaseUpdateLuaBehaviour", {"Start"}},
      {"GameLua.OtherUpdateLuaBehaviour", {"Start"}},
      {"GameLua.MouseBehaviour", {"Start"}},
      {"GameLua.CollisionBehaviour", {"Start"}},
      {"GameLua.TriggerBehaviour", {"Start"}},
      {"GameLua.ApplicationBehaviour", {"Start"}},
      {"LuaHelper", {"SetItemForDict", "IsAppInstalled", "ABTest"}, {"abTestEnabled", "m_bLevelMsgHandlerEnabled"}},
      {"MaterialResource", {"GetShader", "GetTexture"}, {"m_ShaderList", "mTextureList"}},
      {"Rc4Helper", {"hexStringToBytes", "bytesToHexString", "DecodeRC4", "EncodeRC4"}},
      {"ResourcesManager", {}, {"instance", "vipSprites"}},
      {"SortingLayerExposer", {"SetSortingOrder"}, {"SortingLayerName", "SortingOrder"}},
      {"SpriteGroupAlpha", {}, {"m_fAlpha"}},
      {"SpriteRendererMultuileAdditive", {"Update"}, {"m_Material", "m_Strength"}},
      {"TextMeshFontMultuileAdditive", {"Update"}, {"m_Material", "m_Strength"}},
      {"SpriteSoftSliceMasked", {}, {"m_blendOption"}},
      {"SpriteStorage", {"Init", "GetSprite", "GetSpriteList"}, {"mSpriteList"}},
      {"TextBeat.CustomerTextMeshBeat",
       {"UpdateText"},
       {"bUseNoGCStringBuilder", "prefix", "fAlphaTime", "fAniHeightScale"}},
      {"TextBeat.SdfTextBeat", {"UpdateText"}, {"bUseNoGCStringBuilder", "fAlphaTime", "fAniHeight", "prefix"}},
      {"TextMeshAutoSize", {"Build"}, {"maxWitdh", "maxCharacterSize"}},
      {"UITextAutoSize", {"Build"}, {"maxFontSize"}},
      // Its operations both as statics and as methods of the objects they extend, and its static fields.
      {"SceneObjectExtention",
       {"FindDeepChild", "DestroyAllChildren", "SetAlpha", "CountCornersVisible", "IsFullyVisible", "IsVisible",
        "VolumeTo"},
       {"objectCorners"}},
      {"Engine.Transform", {"FindDeepChild", "DestroyAllChildren"}},
      {"Engine.SpriteRenderer", {"SetAlpha"}},
      {"Engine.Image", {"SetAlpha"}},
      {"Engine.RectTransform", {"CountCornersVisible", "IsFullyVisible", "IsVisible"}},
      {"Engine.AudioSource", {"VolumeTo"}},
      // Public members of the host that scripts reach by reflection.
      {"OddsManager", {"LoadFromServer", "LoadFromCache"}},
      {"MainThreadDispatcher", {"Enqueue"}},
      {"RC4", {}},
      {"BootBehaviour", {}, {"m_mainTable", "m_assetBundleDict"}},
  };
  return table;
}

// The platform kinds by the names the scripts use, each with the members that make it what it is.
const std::vector<ClassEntry>& PlatformClasses() {
  // Engine.Transform, Engine.SpriteRenderer, Engine.Image, Engine.RectTransform and
  // Engine.AudioSource also stand in the other table, which holds the operations the host adds to
  // them. The rows here name members of the platform kind itself, so a new name belongs in the
  // table of whichever side provides it. A row with an empty list, such as Engine.Sprite, asks
  // just that the class is registered.
  static const std::vector<ClassEntry> table = {
      // The tween library.
      {"Engine.Tween", {"Move", "Scale", "Value", "Alpha", "Cancel", "DelayedCall", "MoveBezier"}},
      {"Engine.TweenDescr", {"SetDelay", "SetEase", "SetLoopPingPong", "SetOnUpdate", "SetOnComplete"}},
      {"Engine.TweenSequence", {}},
      // The skeletal animation runtime.
      {"Engine.AnimationState", {"SetAnimation", "AddAnimation"}},
      {"Engine.TrackEntry", {}},
      {"Engine.SkeletonAnimation", {}, {}, {"AnimationState"}},
      // Distance-field text: world and UI variants.
      {"Engine.SdfText", {"ForceMeshUpdate"}, {"text"}},
      {"Engine.SdfTextUI", {}},
      {"Engine.SdfTextRenderer", {}},
      // Dates and durations.
      {"Engine.DateTime",
       {"AddDays", "AddSeconds", "AddMonths", "Subtract", "ToString", "ToUniversalTime", "ToLocalTime", "CompareTo"},
       {},
       {"Now", "UtcNow", "Today", "Year", "Month", "Day", "Hour", "Minute", "Second", "Ticks", "DayOfWeek"}},
      {"Engine.TimeSpan",
       {"FromSeconds", "FromDays", "Add", "Subtract", "ToString"},
       {},
       {"Days", "Hours", "Minutes", "Seconds", "TotalSeconds", "TotalDays", "Ticks"}},
      {"Engine.TimeZone", {"GetUtcOffset", "ToLocalTime", "ToUniversalTime"}, {}, {"StandardName"}},
      // Scene graph.
      {"Engine.Object", {"Destroy", "DestroyImmediate", "Instantiate", "IsNull"}},
      {"Engine.SceneObject", {"SetActive", "AddComponent", "GetComponent"}, {}, {"transform"}},
      {"Engine.Transform", {"SetParent", "GetChild", "Find"}, {"position", "localPosition", "localScale"}},
      {"Engine.RectTransform", {}, {"anchoredPosition", "sizeDelta"}},
      {"Engine.Component", {}, {}, {"transform", "gameObject"}},
      {"Engine.Behaviour", {}, {"enabled"}},
      // Renderers.
      {"Engine.Renderer", {}, {"sortingOrder", "sharedMaterial", "enabled"}},
      {"Engine.SpriteRenderer", {}, {"sprite", "color"}},
      {"Engine.SkinnedMeshRenderer", {}},
      {"Engine.LineRenderer", {"SetPosition"}, {"positionCount", "startWidth", "endWidth"}},
      {"Engine.TrailRenderer",
       {"Clear", "AddPosition", "GetPosition"},
       {"time", "minVertexDistance", "emitting", "startWidth", "endWidth", "startColor", "endColor"},
       {"positionCount"}},
      {"Engine.ParticleSystemRenderer", {}},
      {"Engine.Sprite", {}},
      {"Engine.SpriteMask",
       {"OverlapPoint", "Masks"},
       {"sprite", "alphaCutoff", "isCustomRangeActive", "frontSortingOrder", "backSortingOrder"}},
      {"Engine.SortingGroup", {}, {"sortingOrder", "sortingLayerName"}},
      {"Engine.Material", {"SetFloat", "SetColor", "SetTexture"}},
      {"Engine.MaterialPropertyBlock", {"SetFloat"}},
      {"Engine.Shader", {"Find", "PropertyToID"}},
      {"Engine.Texture", {}},
      {"Engine.Texture2D", {}},
      {"Engine.TextMesh", {}, {"text"}},
      {"Engine.TextAsset", {}, {"text"}},
      {"Engine.ParticleSystem", {"Play", "Stop"}},
      {"Engine.AnimationClip", {}},
      {"Engine.AnimationCurve", {"Evaluate", "AddKey"}, {"keys"}},
      {"Engine.Keyframe", {}, {"time", "value"}},
      {"Engine.Animator", {"Play"}},
      {"Engine.AnimatorStateInfo", {}},
      {"Engine.AnimatorController", {}},
      {"Engine.AudioClip", {}},
      {"Engine.AudioSource", {"Play", "Stop"}, {"volume"}},
      {"Engine.Light", {"GetLights"}, {"type", "color", "intensity", "range", "spotAngle", "shadows", "cullingMask"}},
      {"Engine.ReflectionProbe",
       {},
       {"mode", "size", "center", "intensity", "importance", "boxProjection", "resolution", "customBakedTexture"},
       {"bounds"}},
      {"Engine.Camera", {"ScreenPointToRay", "WorldToScreenPoint"}, {"orthographicSize"}},
      {"Engine.Canvas", {}},
      {"Engine.Screen", {}, {"sleepTimeout"}, {"width", "height"}},
      {"Engine.Input",
       {"GetMouseButton", "GetMouseButtonDown", "GetMouseButtonUp", "GetTouch"},
       {},
       {"mousePosition", "touchCount", "touchSupported"}},
      {"Engine.Touch", {}, {"fingerId", "position", "deltaPosition", "phase", "tapCount"}},
      {"Engine.Time", {}, {"timeScale"}, {"deltaTime", "time", "frameCount"}},
      {"Engine.Random", {"Range"}},
      {"Engine.Mathf", {"Clamp", "Lerp"}},
      {"Engine.SystemInfo",
       {},
       {},
       {"operatingSystem", "deviceModel", "deviceName", "deviceUniqueIdentifier", "processorType", "processorCount",
        "systemMemorySize", "graphicsDeviceName"}},
      {"Engine.SleepTimeout", {}, {}, {"NeverSleep", "SystemSetting"}},
      {"Engine.Application", {}, {"sleepTimeout", "targetFrameRate"}, {"isPlaying", "persistentDataPath"}},
      {"Engine.Debug", {"Log", "LogWarning", "LogError"}},
      {"Engine.Preferences", {"GetString", "SetString", "GetInt", "SetInt", "HasKey", "DeleteKey"}},
      {"Engine.Resources", {"Load"}},
      {"Engine.AssetBundle", {"LoadFromFile", "LoadFromFileAsync", "LoadAsset", "LoadAssetAsync"}},
      {"Engine.AssetBundleCreateRequest", {}, {}, {"assetBundle"}},
      {"Engine.AssetBundleRequest", {}, {}, {"asset"}},
      {"Engine.AsyncOperation", {}, {}, {"isDone", "progress"}},
      {"Engine.WebRequest", {"Get", "GetAssetBundle", "SendWebRequest"}, {}, {"error", "text", "downloadHandler"}},
      {"Engine.DownloadHandlerAssetBundle", {"GetContent"}, {}, {"assetBundle"}},
      {"Engine.WWW", {"Dispose"}, {}, {"url", "isDone", "progress", "error", "text", "bytes", "assetBundle"}},
      {"Engine.WaitForSeconds", {}},
      // Physics queries with their rays and hit records.
      {"Engine.Physics2D", {"OverlapPoint", "OverlapPointAll", "Raycast", "RaycastAll"}, {"queriesHitTriggers"}},
      {"Engine.RaycastHit2D", {}, {"point", "normal", "distance", "fraction", "collider", "transform"}},
      {"Engine.Physics", {"Raycast", "RaycastAll"}, {"queriesHitTriggers"}},
      {"Engine.Ray", {"GetPoint"}, {"origin", "direction"}},
      {"Engine.RaycastHit", {}, {"point", "normal", "distance", "collider", "transform"}},
      {"Engine.Collider", {"Raycast"}},
      {"Engine.BoxCollider2D", {}, {"size"}},
      {"Engine.BoxCollider", {}, {"center", "size"}},
      // Values.
      {"Engine.Vector2", {}, {"x", "y"}},
      {"Engine.Vector3", {}, {"x", "y", "z"}},
      {"Engine.Vector4", {}, {"x", "y", "z", "w"}},
      {"Engine.Color", {}, {"r", "g", "b", "a"}},
      {"Engine.Quaternion", {}},
      {"Engine.Bounds", {}, {"center", "extents"}},
      // UI.
      {"Engine.Graphic", {}, {"color"}},
      {"Engine.Image", {}, {"sprite"}},
      {"Engine.RawImage", {}, {"texture"}},
      {"Engine.Text", {}, {"text"}},
      {"Engine.Button", {}, {}, {"onClick"}},
      {"Engine.ScrollRect", {}},
      {"Engine.UIEvent", {"AddListener", "RemoveAllListeners", "Invoke"}},
  };
  return table;
}

// Enumerations: the tween library's action and ease types, and the host's own.
const std::vector<const char*> kEnums = {"Engine.TweenAction", "Engine.EaseType", "Engine.TouchPhase",
                                         "CoinFlyCount",       "BlendOption",     "TextBeat.TextBeatAlign"};

// What is wrong with one promised member, or "" when it is there as promised.
std::string CheckMember(const ClassInfo& cls, const std::string& name, Use use) {
  // The search takes in base classes, so a promise made for a derived class holds when the member
  // is registered on a base.
  const Member* m = cls.findMemberInHierarchy(name);
  if (!m) return "missing";
  // Each promise is a lower bound. A Read member that also has a setter passes, and so does a
  // Write member that can be read; ReadWrite is the one that needs both accessors.
  switch (use) {
    case Use::Call:
      return m->kind == MemberKind::Method ? "" : "not callable";
    case Use::ReadWrite:
      // Methods are turned away before the accessors are looked at, so a field that was registered
      // as a method is reported as such and not as one that lacks a getter or setter.
      if (m->kind == MemberKind::Method) return "a method, not a field";
      // A member with a getter and no setter gives "read-only"; one without a getter gives
      // "write-only".
      return m->get && m->set ? "" : (m->get ? "read-only" : "write-only");
    case Use::Read:
      return m->kind != MemberKind::Method && m->get ? "" : "not readable";
    case Use::Write:
      return m->kind != MemberKind::Method && m->set ? "" : "not assignable";
  }
  // The four cases above all return. This line serves a value outside the enumerators, since
  // running off the end of a function that returns a string is undefined.
  return "";
}

// Walks a table and returns "Class.member: problem" for everything not as promised.
std::vector<std::string> Walk(const std::vector<ClassEntry>& table) {
  // Problems are gathered and not raised here, so one run shows every gap in the table and the
  // caller decides how to report them.
  std::vector<std::string> problems;
  Registry& registry = Registry::instance();
  for (const ClassEntry& entry : table) {
    const ClassInfo* cls = registry.findClass(entry.name);
    if (!cls) {
      // A missing class costs one line, whatever it promised. Were Engine.Ray absent, the result
      // would hold "Engine.Ray: class missing" and nothing about GetPoint, origin or direction.
      // Skipping on also keeps the null pointer away from CheckMember, which takes a reference.
      problems.push_back(std::string(entry.name) + ": class missing");
      continue;
    }
    // Pairs each list with the use it stands for, in the order of ClassEntry's fields. The lists
    // are held by pointer, so none is copied; they belong to the entry, which outlives this loop.
    // A fifth kind of use would need a list in ClassEntry, a row here and a case in CheckMember.
    const std::pair<const std::vector<const char*>*, Use> groups[] = {{&entry.calls, Use::Call},
                                                                      {&entry.readWrite, Use::ReadWrite},
                                                                      {&entry.read, Use::Read},
                                                                      {&entry.write, Use::Write}};
    for (auto [names, use] : groups)
      for (const char* name : *names) {
        // An empty string means the member is as promised; anything else becomes the tail of the
        // message, as in "Engine.Text.text: read-only".
        std::string problem = CheckMember(*cls, name, use);
        if (!problem.empty()) problems.push_back(std::string(entry.name) + "." + name + ": " + problem);
      }
  }
  return problems;
}

// Turns each problem into a failure that does not stop the test, so the checks after this call
// still run. The failures carry this helper's location, which is why the text itself has to name
// the class and the member.
void ExpectAllPresent(const std::vector<ClassEntry>& table) {
  for (const std::string& problem : Walk(table)) ADD_FAILURE() << problem;
}

// Relies on kRegistered having filled the registry during static initialization, before a test
// body runs. The members come first, then a second pass asks whether a script could make each
// class at all.
TEST(ScriptSurfaceConformance, EveryOwnClassHasItsPromisedMembers) {
  ExpectAllPresent(OwnClasses());

  // Each listed class can be made from a script: records by their constructor,
  // components by AddComponent (which needs a default construction).
  for (const ClassEntry& entry : OwnClasses()) {
    const ClassInfo* cls = Registry::instance().findClass(entry.name);
    // A null class was already reported by the walk above, so it is passed over here without a
    // second failure. Static classes have no instances and need no way to be made.
    if (!cls || cls->kind == ClassKind::Static) continue;
    // The record and component tests are separate questions, not alternatives. A class that is
    // neither gets no check here beyond its members.
    if (cls->kind == ClassKind::Record) {
      EXPECT_FALSE(cls->constructors.empty()) << entry.name << " has no constructor";
    }
    if (cls->isComponent) {
      EXPECT_NE(cls->create, nullptr) << entry.name << " cannot be added to an object";
    }
  }
}

// Platform classes are checked for their members but not for being constructible. Enumerations are
// looked up by name alone; their values are not compared.
TEST(ScriptSurfaceConformance, EveryPlatformKindIsReachable) {
  ExpectAllPresent(PlatformClasses());
  for (const char* name : kEnums) EXPECT_NE(Registry::instance().findEnum(name), nullptr) << name << ": enum missing";
}

// ---- the listing against the registry ------------------------------------------------

struct Listing {
  // Sets fold repeats together, so a method listed once per overload counts as one name. The
  // comparison is therefore about names and says nothing of how many overloads are listed.
  std::map<std::string, std::set<std::string>> classes;  // class -> members
  std::set<std::string> enums;
};

// Reads the class and enum names of LuaLS annotations and each class's fields and functions.
Listing Parse(const std::string& text) {
  // Works line by line with one piece of state, the class last opened. Field lines carry no class
  // name and go to that class; function lines spell out their class and leave the state alone.
  // Lines that match none of the four prefixes are ignored.
  Listing out;
  std::istringstream in(text);
  std::string line, current;
  // Cuts a name at the first space, colon or tab, or at the end of the line. "---@class
  // Engine.Text : Engine.Graphic" read from 10 gives "Engine.Text". A generic name is cut at its
  // inner space as well: "Dictionary<K, V>" comes out as "Dictionary<K,", the spelling the listing
  // test has to expect.
  auto nameAt = [](const std::string& s, size_t start) {
    size_t end = s.find_first_of(" :\t", start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match at the start of the line and nowhere else, so
    // this is a prefix test. The number given to nameAt is the length of the prefix, 10 here and 9
    // for the enum, and must change with it.
    if (line.rfind("---@class ", 0) == 0) {
      current = nameAt(line, 10);
      // Indexing creates the entry even if no member follows, so a class without members still
      // counts as listed. A class that is opened again keeps the members it has.
      out.classes[current];
    } else if (line.rfind("---@enum ", 0) == 0) {
      out.enums.insert(nameAt(line, 9));
      // Closes the open class, so that field lines under an enum are not credited to the class
      // before it.
      current.clear();
    } else if (line.rfind("---@field ", 0) == 0 && !current.empty()) {
      out.classes[current].insert(nameAt(line, 10));
    } else if (line.rfind("function ", 0) == 0) {
      // For "function Engine.Transform:Find(name)" the parenthesis is at 30, so 30 - 9 = 21
      // characters are taken: "Engine.Transform:Find". Without a parenthesis the count is huge and
      // substr takes the rest of the line.
      const size_t paren = line.find('(');
      const std::string path = line.substr(9, paren - 9);
      // The last separator is the right one because class names contain dots themselves:
      // "Engine.Mathf.Clamp" splits into "Engine.Mathf" and "Clamp". A function with no separator
      // belongs to no class and is dropped. One whose class was not announced creates an entry,
      // which the listing test then checks like the others.
      const size_t sep = path.find_last_of(".:");
      if (sep != std::string::npos) out.classes[path.substr(0, sep)].insert(path.substr(sep + 1));
    }
  }
  return out;
}

// Compares in both directions, for classes, members and enums: what is registered must be listed,
// and what is listed must be registered or be one of the named exceptions.
TEST(ScriptSurfaceConformance, ApiListsExactlyWhatTheRegistryHolds) {
  Result api = Reelwick({"api"});
  // Stops the test on a failed run, whose output could parse to almost nothing and bury the cause
  // under a failure for each class.
  ASSERT_EQ(api.exitCode, 0) << api.output;
  const Listing listing = Parse(api.output);

  // The exceptions are spelled as class and member together, so they hold for Engine.Behaviour
  // itself. The same routine methods listed under a derived class would have to be found in the
  // registry.
  const std::set<std::string> ownMembers = {"Engine.Behaviour.StartCoroutine", "Engine.Behaviour.StopCoroutine"};
  Registry& registry = Registry::instance();
  // Filled while the loop goes over the registry, then used below to spot listed classes that it
  // does not hold.
  std::set<std::string> registered;
  for (const ClassInfo* cls : registry.classes()) {
    registered.insert(cls->fullName);
    auto it = listing.classes.find(cls->fullName);
    if (it == listing.classes.end()) {
      ADD_FAILURE() << cls->fullName << " is registered but not listed";
      // Without this the member checks would dereference the end iterator.
      continue;
    }
    // Looks at the class's own members, so an inherited one has to be listed under the base that
    // registered it and need not be repeated here. The reverse check below searches the bases too
    // and so accepts a listing that does repeat it.
    for (const Member& m : cls->members)
      EXPECT_TRUE(it->second.count(m.name)) << cls->fullName << "." << m.name << " is registered but not listed";
    for (const std::string& listed : it->second) {
      // Only members that the class or one of its bases registered, and the binding's routine methods.
      if (ownMembers.count(cls->fullName + "." + listed)) continue;
      EXPECT_NE(cls->findMemberInHierarchy(listed), nullptr)
          << cls->fullName << "." << listed << " is listed but not registered";
    }
  }
  // Enums get the same two-way comparison by name, with no exceptions allowed.
  std::set<std::string> registeredEnums;
  for (const auto* e : registry.enums()) {
    registeredEnums.insert(e->fullName);
    EXPECT_TRUE(listing.enums.count(e->fullName)) << e->fullName << " is registered but not listed";
  }
  // The binding's own additions stand beside the registry: containers, the JSON module, the script player.
  const std::set<std::string> ownAdditions = {"List<T>", "Dictionary<K,", "rapidjson", "Player"};
  // Classes that Parse created from function lines are in this map too, so a function under a
  // misspelled class name shows up here as an unregistered class.
  for (const auto& [name, members] : listing.classes)
    EXPECT_TRUE(registered.count(name) || ownAdditions.count(name)) << name << " is listed but not registered";
  for (const std::string& name : listing.enums)
    EXPECT_TRUE(registeredEnums.count(name)) << name << " is listed but not registered";
}

// A script author reads parameters by name: each has one of its own, registered with it,
// and never a numbered repeat ("count_2"). A type's name stands for a parameter only when
// the type is one plain word that also says the part it plays (the colour SetColor sets,
// the ray a Raycast casts, the value Mathf.Abs takes); names made from compound types
// ("sceneObject", "vector3", "trackEntry") and "flag", "list" or "map" say nothing.
TEST(ScriptSurfaceConformance, EveryParameterHasAMeaningfulName) {
  // Counted so that the end of the test can tell a registry without problems from one that gave
  // the loops little or nothing to look at.
  size_t parameters = 0;
  std::vector<std::string> problems;
  for (const ClassInfo* cls : Registry::instance().classes()) {
    // Checks one overload and adds to the shared list of problems. The tests on a name are
    // independent, so one parameter may give several lines. The set of seen names is new for each
    // call: two overloads may both use "duration", but one overload may not use it twice.
    auto check = [&](const std::string& where, const engine::reflect::Overload& o) {
      std::set<std::string> seen;
      for (size_t i = 0; i < o.params.size(); ++i) {
        ++parameters;
        const std::string at = where + " parameter " + std::to_string(i + 1);
        // The list of names can be shorter than the list of types, so the index is compared with
        // its size before the name is read. The name tests below need a name, hence the early
        // continue; the message shows the one derived from the type.
        if (i >= o.paramNames.size() || o.paramNames[i].empty()) {
          problems.push_back(at + ": no name (listed as '" + engine::script::ParamNameFromType(o.params[i]) + "')");
          continue;
        }
        const std::string& name = o.paramNames[i];
        // insert reports false in second when the name was already there. For parameters a, b, a
        // the third is the one reported.
        if (!seen.insert(name).second) problems.push_back(at + ": '" + name + "' comes twice");
        const size_t underscore = name.find_last_of('_');
        // Numbered means that everything after the last underscore is digits. In "count_2" the
        // underscore is at 5 and the rest is "2", so it is reported; "max_2d" passes because of
        // the d. The size comparison keeps out a name ending in an underscore, whose empty rest
        // would otherwise count as all digits.
        if (underscore != std::string::npos && underscore + 1 < name.size() &&
            name.find_first_not_of("0123456789", underscore + 1) == std::string::npos)
          problems.push_back(at + ": '" + name + "' is numbered");
        // A capital letter or a digit marks a name as built from several parts: "sceneObject" has
        // its O and "vector3" its 3, while "color" has neither.
        const bool compound = name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") != std::string::npos;
        // A compound name is no problem in itself; it must also equal the one derived from the
        // parameter's type. "startColor" for a colour passes because the two differ, and "color"
        // passes because it is a plain word outside the three listed.
        if (name == engine::script::ParamNameFromType(o.params[i]) &&
            (compound || name == "flag" || name == "list" || name == "map"))
          problems.push_back(at + ": '" + name + "' is named after its type");
      }
    };
    // Constructors are reported as the class name with "()". Members are taken from the class that
    // registered them and not through its bases, so an inherited method is not counted again for
    // each derived class.
    for (const engine::reflect::Overload& ctor : cls->constructors) check(cls->fullName + "()", ctor);
    for (const Member& m : cls->members)
      for (const engine::reflect::Overload& o : m.overloads) check(cls->fullName + "." + m.name, o);
  }
  // A floor, not an exact count: adding parameters needs no change here, but a registry that has
  // lost much of its content fails even though it has no badly named parameter.
  EXPECT_GT(parameters, 600u);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_EQ(problems.size(), 0u);
}

}  // namespace
