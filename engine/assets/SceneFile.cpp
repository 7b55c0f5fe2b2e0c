/*
 * Turns scene JSON into live objects in two stages. Parse checks the structure and fills a tree of
 * Nodes, throwing at the first structural mistake; component values stay as pointers into the JSON
 * document, which the SceneFile keeps. Instantiate then has a Builder create the objects and
 * components, fill in their members through reflection, and lastly sets the active flags of the
 * top-level objects. Members are set after creation so that a reference can name an object further
 * down the file. A member value that fails to convert costs a warning and that member, not the
 * scene.
 */
#include "engine/assets/SceneFile.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <unordered_map>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"

namespace engine {
using namespace reflect;
using Json = rapidjson::Value;

// Plain data with no live objects in it, so one parsed file can be instantiated many times. The
// initial values stand for keys that the JSON leaves out.
struct SceneFile::Node {
  struct ComponentEntry {
    std::string type;
    bool enabled = true;
    // Points into the document that SceneFile::document_ holds, and must not outlive it. Null when
    // the entry has no "values".
    const Json* values = nullptr;
  };
  std::string name;
  bool active = true;
  std::string tag = "Untagged";
  int layer = 0;
  Vector3 position, rotation, scale = Vector3::one();
  std::vector<ComponentEntry> components;
  std::vector<Node> children;
};

namespace {

// ---- parsing -----------------------------------------------------------------

class Parser {
 public:
  explicit Parser(const std::string& file) : file_(file) {}

  // The where argument is a path such as objects[0].children[2].layer, which node() extends as it
  // descends.
  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    throw FormatException("scene '" + file_ + "': " + where + ": " + what);
  }

  // The obj argument must be a JSON object, which callers check first, as RapidJSON asserts on
  // FindMember otherwise. A key set to null still counts as present and then fails the caller's
  // type check.
  const Json* optional(const Json& obj, const char* key) const {
    auto it = obj.FindMember(key);
    return it == obj.MemberEnd() ? nullptr : &it->value;
  }

  // The required flag concerns a missing key only; a value of the wrong type fails either way.
  std::string string(const Json& obj, const char* key, const std::string& where, bool required) const {
    const Json* v = optional(obj, key);
    if (!v) {
      if (required) fail(where, std::string("'") + key + "' (a string) expected");
      return {};
    }
    if (!v->IsString()) fail(where + "." + key, "a string expected");
    // The length is passed so that a string holding a NUL character is not cut short.
    return std::string(v->GetString(), v->GetStringLength());
  }

  Vector3 vector(const Json& obj, const char* key, const std::string& where, Vector3 fallback) const {
    const Json* v = optional(obj, key);
    if (!v) return fallback;
    // Exactly three elements are needed; a shorter array is an error and is not filled up from the
    // fallback.
    if (!v->IsArray() || v->Size() != 3) fail(where + "." + key, "an array of 3 numbers expected");
    float c[3];
    for (rapidjson::SizeType i = 0; i < 3; ++i) {
      if (!(*v)[i].IsNumber()) fail(where + "." + key + "[" + std::to_string(i) + "]", "a number expected");
      c[i] = static_cast<float>((*v)[i].GetDouble());
    }
    return {c[0], c[1], c[2]};
  }

  SceneFile::Node node(const Json& j, const std::string& where) const {
    if (!j.IsObject()) fail(where, "an object expected");
    SceneFile::Node n;
    n.name = string(j, "name", where, true);
    if (const Json* a = optional(j, "active")) {
      if (!a->IsBool()) fail(where + ".active", "true or false expected");
      n.active = a->GetBool();
    }
    // Tested first, because string() gives an empty string for a missing key and that would
    // replace "Untagged".
    if (optional(j, "tag")) n.tag = string(j, "tag", where, false);
    if (const Json* l = optional(j, "layer")) {
      // IsInt is false for 2.0, which RapidJSON stores as a double, and for whole numbers beyond
      // the range of int.
      if (!l->IsInt()) fail(where + ".layer", "an integer expected");
      n.layer = l->GetInt();
    }
    n.position = vector(j, "position", where, {});
    n.rotation = vector(j, "rotation", where, {});
    n.scale = vector(j, "scale", where, Vector3::one());
    if (const Json* cs = optional(j, "components")) {
      if (!cs->IsArray()) fail(where + ".components", "an array expected");
      for (rapidjson::SizeType i = 0; i < cs->Size(); ++i) {
        std::string cw = where + ".components[" + std::to_string(i) + "]";
        const Json& c = (*cs)[i];
        if (!c.IsObject()) fail(cw, "an object expected");
        SceneFile::Node::ComponentEntry e;
        e.type = string(c, "type", cw, true);
        if (const Json* en = optional(c, "enabled")) {
          if (!en->IsBool()) fail(cw + ".enabled", "true or false expected");
          e.enabled = en->GetBool();
        }
        if (const Json* vs = optional(c, "values")) {
          if (!vs->IsObject()) fail(cw + ".values", "an object expected");
          // The members inside are not checked here, because their types come from the component
          // class, which is looked up when building.
          e.values = vs;
        }
        n.components.push_back(std::move(e));
      }
    }
    if (const Json* ch = optional(j, "children")) {
      if (!ch->IsArray()) fail(where + ".children", "an array expected");
      for (rapidjson::SizeType i = 0; i < ch->Size(); ++i)
        n.children.push_back(node((*ch)[i], where + ".children[" + std::to_string(i) + "]"));
    }
    return n;
  }

 private:
  // Refers to the caller's string, which must therefore stay unmoved while the parser is in use.
  const std::string& file_;
};

// ---- building ----------------------------------------------------------------

class Builder {
 public:
  Builder(const std::string& file, const AssetResolver& assets) : file_(file), assets_(assets) {}

  // Works depth first: an object, then its components, then its children. It only queues the
  // component values, as the objects they refer to may not exist yet.
  SceneObject* create(const SceneFile::Node& n, Scene& scene, Transform* parent, const std::string& parentPath) {
    SceneObject* so = scene.CreateObject(n.name, parent);
    // A node Reel under a top-level Board is registered as "Board/Reel", the form that a "ref"
    // uses.
    std::string path = parentPath.empty() ? n.name : parentPath + "/" + n.name;
    // emplace keeps the existing entry, so when siblings share a name, a reference finds the one
    // that comes first in the file.
    byPath_.emplace(path, so);
    so->setTag(n.tag);
    so->setLayer(n.layer);
    Transform* t = so->transform();
    t->setLocalPosition(n.position);
    t->setLocalEulerAngles(n.rotation);
    t->setLocalScale(n.scale);
    // The empty parentPath is tested besides the parent, since Instantiate may hang top-level
    // objects under an existing Transform.
    if (!parent || parentPath.empty()) so->SetActive(false);  // roots wait until the whole tree is set
    else so->SetActive(n.active);
    for (const auto& c : n.components) {
      const ClassInfo* cls = Registry::instance().findClass(c.type);
      // A class that is unknown, is no component or cannot be created costs only this entry; the
      // object and its other components are still built.
      if (!cls || !cls->isComponent || !cls->create) {
        Log::Warning("scene '" + file_ + "': unknown component '" + c.type + "' on '" + path + "' skipped");
        continue;
      }
      Component* comp = so->AddComponent(*cls);
      // Stores the address of the entry in the SceneFile's node tree, which must not change until
      // applyValues is done.
      pending_.push_back({comp, cls, &c, path});
    }
    for (const auto& child : n.children) create(child, scene, t, path);
    return so;
  }

  // Must run after the last create call, when byPath_ knows the whole file. Components are handled
  // in the order they were created, so a parent's come before its children's.
  void applyValues() {
    for (auto& p : pending_) {
      if (p.entry->values) {
        for (auto it = p.entry->values->MemberBegin(); it != p.entry->values->MemberEnd(); ++it) {
          std::string name(it->name.GetString(), it->name.GetStringLength());
          const Member* m = p.cls->findMemberInHierarchy(name);
          std::string where = p.path + " " + p.cls->fullName + "." + name;
          // Leaves out methods, static members and members without a setter.
          if (!m || m->kind == MemberKind::Method || m->isStatic || !m->set) {
            Log::Warning("scene '" + file_ + "': '" + p.cls->fullName + "' has no settable member '" + name + "' (on '" +
                         p.path + "'); skipped");
            continue;
          }
          // Caught for each member, so one bad value does not stop the members after it. A failure
          // deep inside a list or record lands here too and drops the whole member.
          try {
            m->set(p.component, toValue(it->value, *m->type, where));
          } catch (const std::exception& e) {
            Log::Warning("scene '" + file_ + "': " + where + ": " + e.what() + "; skipped");
          }
        }
      }
      // Set after the values. For components that are not a Behaviour, "enabled" in the file has
      // no effect.
      if (auto* b = dynamic_cast<Behaviour*>(p.component)) b->setEnabled(p.entry->enabled);
    }
  }

 private:
  struct Pending {
    Component* component;
    const ClassInfo* cls;
    const SceneFile::Node::ComponentEntry* entry;
    std::string path;
  };

  // Gives the bare reason; applyValues adds the file, object and member when it logs the warning.
  [[noreturn]] void bad(const std::string& what) const { throw FormatException(what); }

  // Converts by the declared type of the member and calls itself for elements and fields. Cases
  // that end in bad() need no return, because it throws.
  Value toValue(const Json& j, const TypeRef& type, const std::string& where) {
    // Accepted for each declared type; what Nil means is left to the member's setter.
    if (j.IsNull()) return Nil{};
    switch (type.kind) {
      case TypeKind::Bool:
        if (!j.IsBool()) bad("true or false expected");
        return j.GetBool();
      case TypeKind::Int:
        // 3.0 is refused here because it is stored as a double, while a Float member accepts both
        // 3 and 3.0.
        if (!j.IsInt64()) bad("an integer expected");
        return j.GetInt64();
      case TypeKind::UInt64:
        if (j.IsUint64()) return j.GetUint64();
        bad("a non-negative integer expected");
      case TypeKind::Float:
        if (!j.IsNumber()) bad("a number expected");
        return j.GetDouble();
      case TypeKind::String:
      case TypeKind::U16String:
        if (!j.IsString()) bad("a string expected");
        return std::string(j.GetString(), j.GetStringLength());
      case TypeKind::Enum: return enumValue(j, type);
      case TypeKind::ValueType: return valueType(j, type, where);
      case TypeKind::Object: return objectRef(j, type);
      case TypeKind::Record: return record(j, type, where);
      case TypeKind::List: {
        if (!j.IsArray()) bad("an array expected");
        auto list = std::make_shared<ValueList>();
        for (rapidjson::SizeType i = 0; i < j.Size(); ++i)
          list->items.push_back(toValue(j[i], *type.element, where + "[" + std::to_string(i) + "]"));
        return ContainerValue{list};
      }
      case TypeKind::Map: {
        if (!j.IsObject()) bad("an object expected");
        auto map = std::make_shared<ValueMap>();
        for (auto it = j.MemberBegin(); it != j.MemberEnd(); ++it) {
          std::string key(it->name.GetString(), it->name.GetStringLength());
          Value k = key;
          // JSON keys are strings, so numeric keys are converted: "12" becomes 12. An enum key
          // must be written as a number as well, although an enum value may be a name.
          if (type.key && (type.key->kind == TypeKind::Int || type.key->kind == TypeKind::Enum)) {
            try {
              k = static_cast<int64_t>(std::stoll(key));
            } catch (const std::exception&) {
              bad("integer key expected, got '" + key + "'");
            }
          }
          map->setKey(k, toValue(it->value, *type.element, where + "." + key));
        }
        return ContainerValue{map};
      }
      case TypeKind::Any:
        // The order matters: IsNumber is also true for integers, so 3 must meet IsInt64 first to
        // stay an integer, while 3.5 goes on to the double case. A whole number above the signed
        // 64-bit range ends up as a double too.
        if (j.IsBool()) return j.GetBool();
        if (j.IsInt64()) return j.GetInt64();
        if (j.IsNumber()) return j.GetDouble();
        if (j.IsString()) return std::string(j.GetString(), j.GetStringLength());
        bad("a number, boolean or string expected");
      default: bad("members of type " + TypeName(type) + " cannot be set from a scene file");
    }
  }

  Value enumValue(const Json& j, const TypeRef& type) {
    // An integer is passed on without being compared with the enum's listed values; only names are
    // looked up.
    if (j.IsInt64()) return j.GetInt64();
    if (j.IsString() && type.enm) {
      for (auto& [name, v] : type.enm->values)
        if (name == j.GetString()) return v;
      bad("'" + std::string(j.GetString()) + "' is not a member of " + type.enm->fullName);
    }
    bad("an enum integer or name expected");
  }

  Value valueType(const Json& j, const TypeRef& type, const std::string& where) {
    const ClassInfo* cls = type.cls;
    if (cls->fullName == "Engine.Color" && j.IsString()) return hexColor(j.GetString());
    if (j.IsArray()) {
      std::vector<Value> args;
      for (rapidjson::SizeType i = 0; i < j.Size(); ++i) {
        if (!j[i].IsNumber()) bad("numbers expected in the array");
        args.push_back(j[i].GetDouble());
      }
      // The parameter count must match exactly, so [1, 2, 3] takes the first constructor with
      // three parameters, and a shorter array does not fall back on default arguments.
      for (const Overload& o : cls->constructors)
        if (o.params.size() == args.size() && o.required() <= args.size()) return o.invoke(nullptr, args);
      bad("no " + cls->fullName + " of " + std::to_string(args.size()) + " numbers");
    }
    // Values larger than the buffer below, or without box and unbox, go on to the error at the
    // end.
    if (j.IsObject() && cls->box && cls->unbox && cls->valueSize <= 128) {
      alignas(16) unsigned char buffer[128];
      // Fields are written over a default-constructed value, so those the JSON leaves out keep
      // their defaults.
      Value start;
      for (const Overload& o : cls->constructors)
        if (o.params.empty()) start = o.invoke(nullptr, {});
      if (!cls->unbox(start, buffer)) bad("cannot make a default " + cls->fullName);
      for (auto it = j.MemberBegin(); it != j.MemberEnd(); ++it) {
        const Member* m = cls->findMember(it->name.GetString());
        // An unknown field throws and so drops the whole value, whereas record() warns and skips
        // just that field.
        if (!m || !m->set) bad(cls->fullName + " has no field '" + std::string(it->name.GetString()) + "'");
        m->set(buffer, toValue(it->value, *m->type, where + "." + it->name.GetString()));
      }
      return cls->box(buffer);
    }
    bad("an array of numbers expected for " + cls->fullName);
  }

  // Reads two digits per channel. "#FF8000" gives 255, 128 and 0, hence about 1, 0.502 and 0 after
  // the division by 255.
  static Value hexColor(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) throw FormatException("a colour as #RRGGBB or #RRGGBBAA expected");
    // Alpha starts at 1, so six digits give an opaque colour; eight digits overwrite it.
    float c[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < text.size() / 2; ++i) {
      int v = 0;
      for (size_t k = 0; k < 2; ++k) {
        char ch = text[i * 2 + k];
        int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        if (d < 0) throw FormatException("'" + std::string(text) + "' is not a hex colour");
        // For "80", v becomes 0 * 16 + 8 = 8 and then 8 * 16 + 0 = 128.
        v = v * 16 + d;
      }
      c[i] = static_cast<float>(v) / 255.0f;
    }
    return Color(c[0], c[1], c[2], c[3]);
  }

  Value objectRef(const Json& j, const TypeRef& type) {
    if (!j.IsObject()) bad("{\"ref\": path} or {\"asset\": path} expected");
    // Checked before "ref", so "asset" wins when both are given as strings.
    if (auto a = j.FindMember("asset"); a != j.MemberEnd() && a->value.IsString()) {
      Value v = assets_ ? assets_(type, a->value.GetString()) : Value();
      if (v.isNil()) bad("asset '" + std::string(a->value.GetString()) + "' not found");
      return v;
    }
    auto r = j.FindMember("ref");
    if (r == j.MemberEnd() || !r->value.IsString()) bad("{\"ref\": path} expected");
    // The path starts at a top-level object of this file and leads to the object that this Builder
    // made, so a second copy of the scene refers to its own objects and not to the first copy's.
    auto found = byPath_.find(r->value.GetString());
    if (found == byPath_.end()) bad("no object at '" + std::string(r->value.GetString()) + "' in this file");
    SceneObject* so = found->second;
    const ClassInfo* want = type.cls;
    // A "component" key replaces the member's declared class as the thing to look for on the
    // object, which is of use when the declared type is broader.
    if (auto c = j.FindMember("component"); c != j.MemberEnd() && c->value.IsString()) {
      want = Registry::instance().findClass(c->value.GetString());
      if (!want) bad("unknown component class '" + std::string(c->value.GetString()) + "'");
    }
    // With no class, or one that the object itself satisfies, the reference is to the object and
    // no component is searched for.
    if (!want || want == classOf<SceneObject>() || want == classOf<Object>()) return ObjectValue{so};
    Component* comp = so->GetComponent(*want);
    if (!comp) bad("'" + std::string(r->value.GetString()) + "' has no " + want->fullName);
    return ObjectValue{comp};
  }

  Value record(const Json& j, const TypeRef& type, const std::string& where) {
    if (!j.IsObject()) bad("an object expected for " + TypeName(type));
    const ClassInfo* cls = type.cls;
    const Overload* make = nullptr;
    // The constructor is invoked without arguments, so it must require none. There is no break, so
    // the last one that fits is used.
    for (const Overload& o : cls->constructors)
      if (o.required() == 0) make = &o;
    if (!make) bad(cls->fullName + " cannot be made from a scene file");
    Value made = make->invoke(nullptr, {});
    // A bare pointer into the record; made owns it and has to stay alive while the members are
    // set.
    void* self = made.as<RecordValue>().record.get();
    for (auto it = j.MemberBegin(); it != j.MemberEnd(); ++it) {
      std::string name(it->name.GetString(), it->name.GetStringLength());
      const Member* m = cls->findMemberInHierarchy(name);
      if (!m || !m->set || m->isStatic) {
        Log::Warning("scene '" + file_ + "': '" + cls->fullName + "' has no settable member '" + name + "' (" + where +
                     "); skipped");
        continue;
      }
      // The member may be declared in a base class whose part of the record lies at another
      // address, so the pointer is cast to the declaring class before the setter gets it.
      m->set(cls->castTo(self, m->owner), toValue(it->value, *m->type, where + "." + name));
    }
    return made;
  }

  // Both references belong to the running Instantiate call, so a Builder must not outlive it.
  const std::string& file_;
  const AssetResolver& assets_;
  // Full path within the file to the object created for it; filled by create and read by
  // objectRef.
  std::unordered_map<std::string, SceneObject*> byPath_;
  std::vector<Pending> pending_;
};

}  // namespace

SceneFile SceneFile::Parse(std::string_view json, std::string fileName) {
  // Held by shared_ptr so that the document keeps its address when the SceneFile is moved or
  // copied; the values pointers in the nodes depend on that.
  auto doc = std::make_shared<rapidjson::Document>();
  json::Result parsed = json::Parse(json, *doc);
  if (!parsed.ok) throw FormatException("scene '" + fileName + "': " + parsed.describe());
  Parser parser(fileName);
  // Has to come before the lookups below, which need an object.
  if (!doc->IsObject()) parser.fail("top level", "an object with \"objects\" expected");
  SceneFile file;
  const Json* objects = parser.optional(*doc, "objects");
  if (!objects || !objects->IsArray()) parser.fail("top level", "'objects' (an array) expected");
  file.name_ = parser.string(*doc, "name", "top level", false);
  auto roots = std::make_shared<std::vector<Node>>();
  for (rapidjson::SizeType i = 0; i < objects->Size(); ++i)
    roots->push_back(parser.node((*objects)[i], "objects[" + std::to_string(i) + "]"));
  file.roots_ = std::move(roots);
  file.document_ = std::move(doc);
  file.fileName_ = std::move(fileName);  // last: the parser refers to it
  return file;
}

// The path doubles as the file name in later error messages and warnings.
SceneFile SceneFile::Load(const std::string& path) {
  std::optional<std::string> text = fs::ReadFile(path);
  if (!text) throw IOException("scene '" + path + "' cannot be read");
  return Parse(*text, path);
}

std::vector<SceneObject*> SceneFile::Instantiate(Scene& scene, Transform* parent, const AssetResolver& assets) const {
  // A new Builder for each call, so paths and queued values of one copy do not mix with those of
  // another.
  Builder builder(fileName_, assets);
  std::vector<SceneObject*> made;
  for (const Node& n : *roots_) made.push_back(builder.create(n, scene, parent, ""));
  builder.applyValues();
  // Comes last, when the members are set, so the top-level objects become active complete. made
  // and roots_ are in the same order, so one index serves both.
  for (size_t i = 0; i < made.size(); ++i) made[i]->SetActive((*roots_)[i].active);
  return made;
}

}  // namespace engine
