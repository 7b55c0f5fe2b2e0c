/*
 * Writes the registered classes, members and enums as annotated Lua stubs that an editor can use
 * for completion and type hints. ApiListing takes the types from the registry and emits namespace
 * tables first, then the two container types, then each class with its fields and methods, then
 * the enums. LuaType turns a registered type into its annotation, ParamNames settles the parameter
 * names, and WriteFunction joins both into one stub. The order matters to Lua: a table has to
 * exist before a line assigns into it.
 */
#include "script/ApiListing.h"

#include <cctype>
#include <set>
#include <sstream>

#include "engine/core/Component.h"
#include "engine/reflect/Registry.h"

namespace engine::script {

using reflect::ClassInfo;
using reflect::ClassKind;
using reflect::MemberKind;
using reflect::TypeKind;
using reflect::TypeRef;

// Makes a parameter name from a type alone. A null type is treated as Any, which has no case here,
// so it ends as "value", as does a class or enum without a name.
std::string ParamNameFromType(const TypeRef* t) {
  std::string name;
  switch (t ? t->kind : TypeKind::Any) {
    case TypeKind::Bool:
      name = "flag";
      break;
    case TypeKind::Int:
    case TypeKind::UInt64:
      name = "count";
      break;
    case TypeKind::Float:
      name = "value";
      break;
    case TypeKind::String:
    case TypeKind::U16String:
      name = "text";
      break;
    case TypeKind::ClassRef:
      name = "type";
      break;
    case TypeKind::Callable:
      name = "callback";
      break;
    case TypeKind::List:
      name = "list";
      break;
    case TypeKind::Map:
      name = "map";
      break;
    case TypeKind::Enum:
    case TypeKind::ValueType:
    case TypeKind::Object:
    case TypeKind::Record: {
      std::string full = t->cls ? t->cls->fullName : t->enm ? t->enm->fullName : "";
      // For "Engine.SceneObject" the last dot is at 6, so substr(7) leaves "SceneObject" and the
      // next line makes it "sceneObject". A name without a dot is kept whole.
      name = full.substr(full.rfind('.') == std::string::npos ? 0 : full.rfind('.') + 1);
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a plain char can hold.
      if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
      break;
    }
    default:
      break;
  }
  return name.empty() ? "value" : name;
}

namespace {

// Builds the annotation recursively: a map from String to a list of Float becomes
// "Dictionary<string, List<number>>". Enums without a name fall back to "integer" and classes
// without one to "any", so the annotation is not left blank.
std::string LuaType(const TypeRef* t) {
  if (!t) return "nil";
  switch (t->kind) {
    case TypeKind::Void:
      return "nil";
    case TypeKind::Bool:
      return "boolean";
    case TypeKind::Int:
    case TypeKind::UInt64:
      return "integer";
    case TypeKind::Float:
      return "number";
    case TypeKind::String:
    case TypeKind::U16String:
      return "string";
    case TypeKind::Enum:
      return t->enm && !t->enm->fullName.empty() ? t->enm->fullName : "integer";
    case TypeKind::ValueType:
    case TypeKind::Object:
    case TypeKind::Record:
      return t->cls && !t->cls->fullName.empty() ? t->cls->fullName : "any";
    case TypeKind::List:
      return "List<" + LuaType(t->element) + ">";
    case TypeKind::Map:
      return "Dictionary<" + LuaType(t->key) + ", " + LuaType(t->element) + ">";
    case TypeKind::Callable: {
      std::string out = "fun(";
      // From the second parameter on, the position is added to the name, so two strings give
      // "fun(text: string, text2: string)" without a repeated name.
      for (size_t i = 0; i < t->params.size(); ++i)
        out += (i ? ", " : "") + ParamNameFromType(t->params[i]) + (i ? std::to_string(i + 1) : "") + ": " +
               LuaType(t->params[i]);
      out += ")";
      if (t->result) out += ": " + LuaType(t->result);
      return out;
    }
    case TypeKind::ClassRef:
      return "table";
    case TypeKind::Script:
      return "table|function";
    case TypeKind::Any:
      return "any";
  }
  return "any";
}

// One line: annotations must not break on a description with a newline.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// A parameter's name: the one registered with it, else one made from its type
// ("sceneObject", "text", "type"), numbered when the same name comes twice.
std::vector<std::string> ParamNames(const reflect::Overload& o) {
  std::vector<std::string> names;
  for (size_t i = 0; i < o.params.size(); ++i) {
    std::string name;
    // An overload may have fewer registered names than parameters; the ones past the end are named
    // from their type.
    if (i < o.paramNames.size()) {
      name = o.paramNames[i];
    } else {
      name = ParamNameFromType(o.params[i]);
    }
    // Lua keywords cannot name parameters.
    if (name == "end" || name == "function" || name == "local" || name == "then" || name == "repeat") name += "_";
    // Counts earlier names that are the same or the same with a suffix. Three strings become
    // "text", "text_2" and "text_3", the last because it finds two matches before it.
    int same = 0;
    for (const std::string& n : names)
      if (n == name || n.starts_with(name + "_")) ++same;
    names.push_back(same ? name + "_" + std::to_string(same + 1) : name);
  }
  return names;
}

// Joins the parameters of one overload: with types for annotations, as in "text: string, flag?:
// boolean", and as bare names for the function line. The "?" marks those at or past required(),
// which callers may leave out.
std::string Params(const reflect::Overload& o, bool withTypes) {
  std::vector<std::string> names = ParamNames(o);
  std::string out;
  for (size_t i = 0; i < o.params.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
    if (withTypes) out += (i >= o.required() ? "?: " : ": ") + LuaType(o.params[i]);
  }
  return out;
}

// Methods that take a class and give back an instance of it (AddComponent, GetComponent,
// Resources.Load) are generic, so an editor types `go:AddComponent(Engine.Camera)` as a camera.
int GenericClassParam(const reflect::Overload& o) {
  // The answer is the index of the first class parameter, or -1 when the method is not generic. An
  // index of 0 or more therefore also means that `result` is not null, which WriteFunction relies
  // on when it reads the result's kind.
  if (!o.result) return -1;
  const TypeKind r = o.result->kind;
  // The result must be able to hold an instance: an object, a record, any value or a list of
  // objects. A method that takes a class but returns a Bool stays an ordinary one.
  const bool instance = r == TypeKind::Object || r == TypeKind::Any || r == TypeKind::Record ||
                        (r == TypeKind::List && o.result->element && o.result->element->kind == TypeKind::Object);
  if (!instance) return -1;
  for (size_t i = 0; i < o.params.size(); ++i)
    if (o.params[i] && o.params[i]->kind == TypeKind::ClassRef) return static_cast<int>(i);
  return -1;
}

// Writes one method as a stub. The first overload supplies the description, the parameter and
// return lines and the signature, and the others become "@overload" lines. The member must have at
// least one overload, because front() is taken unchecked; ApiListing tests for that before
// calling.
void WriteFunction(std::ostringstream& out, const std::string& owner, const reflect::Member& m, bool colon) {
  const reflect::Overload& first = m.overloads.front();
  const std::vector<std::string> names = ParamNames(first);
  const int generic = GenericClassParam(first);
  out << "---" << OneLine(first.description.empty() ? m.description : first.description) << "\n";
  if (generic >= 0) out << "---@generic T\n";
  // In a generic method the class parameter is typed T instead of "table", which ties the class
  // passed in to the type returned.
  for (size_t i = 0; i < first.params.size(); ++i)
    out << "---@param " << names[i] << (i >= first.required() ? "? " : " ")
        << (static_cast<int>(i) == generic ? "T" : LuaType(first.params[i])) << "\n";
  if (generic >= 0)
    out << "---@return " << (first.result->kind == TypeKind::List ? "T[]" : "T") << "\n";
  else if (first.result)
    out << "---@return " << LuaType(first.result) << "\n";
  // Starts at 1 because the first overload is already described by the lines above.
  for (size_t i = 1; i < m.overloads.size(); ++i) {
    const reflect::Overload& o = m.overloads[i];
    const int g = GenericClassParam(o);
    std::string params = Params(o, true);
    std::string result = o.result ? ": " + LuaType(o.result) : "";
    if (g >= 0) {
      // Overloads cannot be generic; they keep the class's own types.
      result = o.result->kind == TypeKind::List ? ": any[]" : ": any";
    }
    // An overload is written as a plain function type, so a colon method has to spell out its
    // self: "fun(self: Engine.Camera, value: number)". The comma is left out when self is the only
    // parameter.
    out << "---@overload fun(" << (colon ? "self: " + owner + (o.params.empty() ? "" : ", ") : "") << params << ")"
        << result << "\n";
  }
  // Comes right after the annotations, since they attach to the statement that follows them. The
  // blank line ends the block.
  out << "function " << owner << (colon ? ":" : ".") << m.name << "(" << Params(first, false) << ") end\n\n";
}

// For "Engine.UI.Button" this writes "Engine = Engine or {}" and then "Engine.UI = Engine.UI or
// {}". Scanning the dots from the left puts the outer table before the inner one, and the set
// keeps a shared namespace to one line. The last part is skipped because the class or enum writes
// its own table.
void WriteNamespaces(std::ostringstream& out, const std::vector<std::string>& names) {
  std::set<std::string> made;
  for (const std::string& name : names) {
    size_t dot = name.find('.');
    while (dot != std::string::npos) {
      std::string ns = name.substr(0, dot);
      if (made.insert(ns).second) out << ns << " = " << ns << " or {}\n";
      dot = name.find('.', dot + 1);
    }
  }
  if (!made.empty()) out << "\n";
}

}  // namespace

std::string ApiListing(bool withRapidjson) {
  auto& registry = reflect::Registry::instance();
  auto classes = registry.classes();
  auto enums = registry.enums();
  std::ostringstream out;
  out << "---@meta\n-- The script surface of the game library, generated from the type registry.\n\n";

  std::vector<std::string> names;
  for (auto* c : classes) names.push_back(c->fullName);
  for (auto* e : enums) names.push_back(e->fullName);
  // Class and enum names go in together, so a namespace that holds only enums gets its table too.
  WriteNamespaces(out, names);

  // LuaType emits the names List and Dictionary, so both are declared by hand here for those
  // annotations to resolve.
  out << "---A live view of a host list or array, indexed from 0.\n"
         "---@class List<T>: { [integer]: T }\n"
         "---@field Count integer Number of elements\n"
         "---@field Length integer Number of elements (arrays)\n"
         "---@field Add fun(self: List<T>, value: T) Appends a value\n"
         "---@field Insert fun(self: List<T>, index: integer, value: T) Inserts before index\n"
         "---@field Remove fun(self: List<T>, value: T): boolean Removes the first equal value\n"
         "---@field RemoveAt fun(self: List<T>, index: integer) Removes the element at index\n"
         "---@field Clear fun(self: List<T>) Removes every element\n"
         "---@field Contains fun(self: List<T>, value: T): boolean True when a value is equal\n"
         "---@field IndexOf fun(self: List<T>, value: T): integer Index of the first equal value or -1\n\n"
         "---A live view of a host dictionary.\n"
         "---@class Dictionary<K, V>: { [K]: V }\n"
         "---@field Count integer Number of entries\n"
         "---@field Add fun(self: Dictionary<K, V>, key: K, value: V) Adds a new key\n"
         "---@field Remove fun(self: Dictionary<K, V>, key: K): boolean Removes a key\n"
         "---@field Clear fun(self: Dictionary<K, V>) Removes every entry\n"
         "---@field ContainsKey fun(self: Dictionary<K, V>, key: K): boolean True when the key is present\n"
         "---@field TryGetValue fun(self: Dictionary<K, V>, key: K): boolean, V Whether the key is present, and its "
         "value\n\n";

  for (const ClassInfo* c : classes) {
    out << "---" << OneLine(c->description) << "\n";
    out << "---@class " << c->fullName;
    if (c->base && !c->base->fullName.empty()) out << ": " << c->base->fullName;
    out << "\n";
    // An overload on the class itself describes calling its table like a function, which is how a
    // constructor shows up in the listing.
    for (const reflect::Overload& ctor : c->constructors)
      out << "---@overload fun(" << Params(ctor, true) << "): " << c->fullName << " " << OneLine(ctor.description)
          << "\n";
    for (const reflect::Member& m : c->members) {
      // Methods wait until the class table has been written; only the other members become field
      // lines.
      if (m.kind == MemberKind::Method) continue;
      std::string note;
      if (!m.get) note = " (write-only)";
      if (!m.set) note = " (read-only)";
      out << "---@field " << m.name << " " << LuaType(m.type) << " " << OneLine(m.description) << note
          << (m.isStatic ? " (static)" : "") << "\n";
    }
    // Only the entry for Behaviour itself gets these two lines. A class that names it as its base
    // receives them through the inheritance in its "@class" line. The type is tested first because
    // a class may have none.
    if (c->type && *c->type == typeid(Behaviour))
      out << "---@field StartCoroutine fun(self: " << c->fullName
          << ", routine: function|thread, ...): integer Runs a coroutine as a routine of this component; it may yield "
             "nil, a wait object or an async operation\n"
          << "---@field StopCoroutine fun(self: " << c->fullName << ", id: integer) Stops a routine it started\n";
    // Follows the annotations directly so that they attach to this table, and precedes the
    // methods, because "function Engine.Camera:Name()" would fail in Lua on a missing table.
    out << c->fullName << " = {}\n\n";
    // Static methods are written with a dot and the others with a colon, which gives them the
    // implicit self. Methods without overloads have no signature to show and are skipped.
    for (const reflect::Member& m : c->members)
      if (m.kind == MemberKind::Method && !m.overloads.empty()) WriteFunction(out, c->fullName, m, !m.isStatic);
  }

  // Each enum becomes a real table of its values, with the "@enum" line directly above so that the
  // table's name can also be used as a type.
  for (const reflect::EnumInfo* e : enums) {
    out << "---" << OneLine(e->description) << "\n---@enum " << e->fullName << "\n" << e->fullName << " = {\n";
    for (auto& [name, value] : e->values) out << "  " << name << " = " << value << ",\n";
    out << "}\n\n";
  }

  if (withRapidjson) out << RapidjsonListing();
  return out.str();
}

// Returns fixed text, as nothing here is read from the registry. ApiListing appends it on request,
// and it can also be called alone. The table is local because scripts get the module from require
// and not from a global.
std::string RapidjsonListing() {
  std::ostringstream out;
  out << "---JSON for scripts (require \"rapidjson\").\n"
         "---@class rapidjson\n"
         "---@field null userdata The value JSON null decodes to\n"
         "local rapidjson = {}\n"
         "---Parses JSON text: objects become tables, arrays sequences, null rapidjson.null.\n"
         "---@param text string\n---@return any\nfunction rapidjson.decode(text) end\n"
         "---Writes a value as JSON: a table with keys 1..n is an array, others objects.\n"
         "---@param value any\n---@param pretty? boolean\n---@return string\nfunction rapidjson.encode(value, pretty) "
         "end\n"
         "---Marks a table (a new one when omitted) to encode as an object even when empty.\n"
         "---@param t? table\n---@return table\nfunction rapidjson.object(t) end\n"
         "---Marks a table (a new one when omitted) to encode as an array.\n"
         "---@param t? table\n---@return table\nfunction rapidjson.array(t) end\n";
  return out.str();
}

}  // namespace engine::script
