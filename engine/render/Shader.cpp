#include "engine/render/Shader.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/ShareFolder.h"
#include "engine/gles/GlError.h"
#include "engine/gles/Program.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {

// Drawn in place of a missing or broken shader: plain opaque magenta.
constexpr const char* kErrorShaderSource = R"(@queue 2000
@vertex
uniform mat4 u_MatrixVP;
in vec3 a_position;
void main() { gl_Position = u_MatrixVP * vec4(a_position, 1.0); }
@fragment
precision mediump float;
out vec4 fragColor;
void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }
)";

struct ShaderLibrary {
  std::vector<std::string> searchPaths;
  // Registered text, which Find prefers to a file of the same name. The transparent comparison
  // lets a string_view be looked up without building a string.
  std::map<std::string, std::string, std::less<>> sources;
  std::map<std::string, Ref<Shader>, std::less<>> loaded;
  // Names that already failed. Find returns null for them at once, so nothing is read or parsed
  // again until RegisterSource takes the name out.
  std::set<std::string, std::less<>> reported;
};

ShaderLibrary& Library() {
  static auto* library = new ShaderLibrary();
  return *library;
}

// The order is the precedence, as the first folder with the file wins: the environment variable,
// then added paths in the order they were added, then the share folder. The variable is read again
// at each call.
std::vector<std::string> Folders() {
  std::vector<std::string> out;
  if (const char* env = std::getenv("REELWICK_SHADER_PATH")) {
    std::string s = env;
    size_t start = 0;
    // An empty part is dropped, so "a::b" gives a and b.
    while (start <= s.size()) {
      size_t colon = s.find(':', start);
      std::string part = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!part.empty()) out.push_back(part);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (auto& p : Library().searchPaths) out.push_back(p);
  out.push_back(fs::JoinPath(ShareFolder(), "shaders"));
  return out;
}

// A shader name maps to a path below a shader folder; names that could leave
// it (absolute, "..", backslashes, NUL) are refused.
bool SafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  // The bound includes the end, so a trailing slash yields an empty last part and is refused:
  // "Sprites/Lit" passes, while "Sprites/", "a//b" and "a/../b" do not.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// Keyed by name alone, so a second message about the same name is dropped even when its text
// differs. The entry also makes Find give up on that name.
void ReportOnce(std::string_view name, const std::string& message) {
  auto& reported = Library().reported;
  if (reported.count(name)) return;
  reported.emplace(name);
  Log::Error(message);
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

float Number(const std::string& shader, int line, const std::string& word) {
  char* end = nullptr;
  float v = std::strtof(word.c_str(), &end);
  // The whole word must be consumed, so "1.5x" throws. The empty word needs its own test, because
  // there the end pointer also stands on the terminator.
  if (word.empty() || *end != '\0')
    throw FormatException("shader '" + shader + "' line " + std::to_string(line) + ": '" + word + "' is not a number");
  return v;
}

// Reads a state as one of three things: a listed name, whose position is its value ("back" in off,
// front, back is 2); a property, stored by id with -1 returned; or a number. The order of names is
// therefore part of the meaning. A misspelt name passes as a property here and is caught by the
// last check of ParseText.
int StateWord(const std::string& shader, int line, const std::string& word, std::initializer_list<const char*> names,
              ShaderStateValue& out) {
  int i = 0;
  for (const char* n : names) {
    if (word == n) {
      out = {i, -1};
      return i;
    }
    ++i;
  }
  if (!word.empty() && (word[0] == '_' || std::isalpha(static_cast<unsigned char>(word[0])))) {
    out = {0, PropertyToID(word)};
    return -1;
  }
  // The fraction is cut off, so "2.7" becomes 2.
  out = {static_cast<int>(Number(shader, line, word)), -1};
  return out.constant;
}

}  // namespace

// A state tied to a property takes the sheet's value first, then the shader's default for it. The
// constant answers when no property is named, which propertyId -1 marks.
int ShaderStateValue::Resolve(const Shader& shader, const PropertySheet* values) const {
  if (propertyId < 0) return constant;
  // A sheet value of another type, such as a colour, is passed over and the default is used
  // instead. A float of 2.9 resolves to 2.
  if (values)
    if (const PropertyValue* v = values->Find(propertyId);
        v && (v->type == PropertyType::Float || v->type == PropertyType::Int))
      return static_cast<int>(v->vector.x);
  if (const ShaderProperty* p = shader.FindProperty(propertyId)) return static_cast<int>(p->defaultValue.vector.x);
  return constant;
}

Shader::Shader(std::string name) : Asset(std::move(name)) {}
Shader::~Shader() = default;

void Shader::AddSearchPath(std::string folder) { Library().searchPaths.push_back(std::move(folder)); }

void Shader::RegisterSource(std::string name, std::string source) {
  ShaderLibrary& lib = Library();
  // Forgetting the loaded shader and the earlier failure makes the next Find parse the new text.
  // Shaders already handed out are not changed. Both erasures come before the last line, which
  // moves name away.
  lib.loaded.erase(name);
  lib.reported.erase(name);
  lib.sources[std::move(name)] = std::move(source);
}

// Makes a new shader at each call and does not enter it in the library; Find does that for the
// shaders it parses.
Shader* Shader::Parse(std::string name, std::string_view source) {
  Shader* shader = Asset::New<Shader>(std::move(name));
  try {
    shader->ParseText(source);
  } catch (...) {
    Object::DestroyImmediate(shader);  // a bad header leaves nothing behind
    throw;
  }
  return shader;
}

namespace {

// The text of shaders/NAME.glsl from the first folder that has it.
std::optional<std::string> ReadShaderFile(std::string_view name) {
  // A refused name looks just like a file that does not exist, so the caller reports it as not
  // found.
  if (!SafeName(name)) return std::nullopt;
  for (const std::string& folder : Folders())
    if (auto bytes = fs::ReadFile(fs::JoinPath(folder, std::string(name) + ".glsl"))) return bytes;
  return std::nullopt;
}

// Replaces each "@include NAME" line by the text of NAME.glsl, so shaders share
// their common stages; includes may nest a few levels, never in a cycle.
std::string ExpandIncludes(std::string_view text, std::string_view shader, int depth = 0) {
  // The shader itself is depth 0, so eight levels of includes expand and a ninth throws. This also
  // ends a cycle, such as a file that includes itself.
  if (depth > 8) throw FormatException("shader '" + std::string(shader) + "': includes nest too deep");
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only a line that starts with exactly this text counts; an indented one is copied through
    // unchanged.
    if (line.starts_with("@include ")) {
      std::string_view target = line.substr(9);
      while (!target.empty() && (target.back() == ' ' || target.back() == '\r')) target.remove_suffix(1);
      std::optional<std::string> included = ReadShaderFile(target);
      if (!included)
        throw FormatException("shader '" + std::string(shader) + "': include '" + std::string(target) + "' not found");
      out += ExpandIncludes(*included, shader, depth + 1);
      // An included file may lack a final newline, and its last line would then run into the line
      // after the @include.
      if (!out.empty() && out.back() != '\n') out += '\n';
    } else {
      out += line;
      if (end != std::string_view::npos) out += '\n';
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

Shader* Shader::Find(std::string_view name) {
  ShaderLibrary& lib = Library();
  // The entry must still hold a shader; an empty one falls through and the text is parsed again.
  if (auto it = lib.loaded.find(name); it != lib.loaded.end() && it->second) return it->second.get();
  if (lib.reported.count(name)) return nullptr;
  std::string text;
  std::string origin;
  if (auto it = lib.sources.find(name); it != lib.sources.end()) {
    text = it->second;
    origin = "registered source";
  } else if (auto bytes = ReadShaderFile(name)) {
    text = std::move(*bytes);
    origin = "shaders/" + std::string(name) + ".glsl";
  }
  // The origin, not the text, tells whether a source was found. An empty source therefore goes on
  // to Parse, which rejects it for its missing sections rather than as not found.
  if (origin.empty()) {
    ReportOnce(name, "Shader '" + std::string(name) + "' was not found; drawing with the error shader");
    return nullptr;
  }
  try {
    Shader* s = Parse(std::string(name), ExpandIncludes(text, name));
    // Reached only after a good parse, so a failed shader never enters the loaded list. Exceptions
    // other than FormatException pass to the caller and leave the name unreported.
    lib.loaded[std::string(name)] = s;
    return s;
  } catch (const FormatException& e) {
    ReportOnce(name, std::string(e.what()) + " (" + origin + "); drawing with the error shader");
    return nullptr;
  }
}

Shader* Shader::basePass() const {
  // A shader that names itself counts as having no base pass.
  if (basePassName_.empty() || basePassName_ == name()) return nullptr;
  // A failed lookup leaves basePass_ empty, so each call asks Find again, and a source registered
  // later is picked up. Once found, the Ref keeps that object even if the name is registered anew.
  if (!basePass_) basePass_ = Find(basePassName_);  // a missing one is reported once by Find
  return basePass_.get();
}

Shader* Shader::errorShader() {
  static Ref<Shader> error;
  // Parsed on first use and kept outside the library, so registering or failing other names does
  // not affect it.
  if (!error) error = Parse("Hidden/InternalErrorShader", kErrorShaderSource);
  return error.get();
}

const ShaderProperty* Shader::FindProperty(int id) const {
  for (const ShaderProperty& p : properties_)
    if (p.id == id) return &p;
  return nullptr;
}

// An index stays good for the life of the shader, because parsing only adds to properties_. The
// batch property and the uniforms of each variant rely on that.
int Shader::FindPropertyIndex(int id) const {
  for (size_t i = 0; i < properties_.size(); ++i)
    if (properties_[i].id == id) return static_cast<int>(i);
  return -1;
}

// The index is also the keyword's bit in a variant mask: the third keyword has index 2 and so bit
// value 4.
int Shader::KeywordIndex(std::string_view keyword) const {
  for (size_t i = 0; i < keywords_.size(); ++i)
    if (keywords_[i] == keyword) return static_cast<int>(i);
  return -1;
}

// Walks the text line by line through three sections. Header lines are interpreted, while the two
// stage bodies are copied as they stand. An error throws with the shader half filled, and Parse
// then destroys it.
void Shader::ParseText(std::string_view source) {
  const std::string& shaderName = name();
  // Always throws, so the code after a failed check can count on the condition it tested.
  auto fail = [&](int line, const std::string& what) -> void {
    throw FormatException("shader '" + shaderName + "' line " + std::to_string(line) + ": " + what);
  };
  enum { Header, Vertex, Fragment } section = Header;
  // Counts the lines of the text passed in. Find has already expanded the includes, so their lines
  // count as well.
  int lineNo = 0;
  size_t pos = 0;
  bool sawBlend = false;
  while (pos <= source.size()) {
    size_t nl = source.find('\n', pos);
    std::string_view line = source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // One past the size ends the loop. Since the loop bound includes the size, text that ends in a
    // newline yields one more, empty line.
    pos = nl == std::string_view::npos ? source.size() + 1 : nl + 1;
    ++lineNo;
    std::string_view trimmed = line;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    if (trimmed.starts_with("@vertex")) {
      section = Vertex;
      vertexLine_ = lineNo + 1;
      continue;
    }
    if (trimmed.starts_with("@fragment")) {
      // This rejects a second @fragment as well as one without a @vertex before it.
      if (section != Vertex) fail(lineNo, "@fragment must follow @vertex");
      section = Fragment;
      fragmentLine_ = lineNo + 1;
      continue;
    }
    if (section == Vertex) {
      // The untrimmed line goes in, blank ones too, so that the driver's line numbers keep step
      // with the text.
      vertex_.append(line).push_back('\n');
      continue;
    }
    if (section == Fragment) {
      fragment_.append(line).push_back('\n');
      continue;
    }
    if (trimmed.empty() || trimmed.starts_with("//")) continue;
    if (!trimmed.starts_with("@"))
      fail(lineNo, "expected an @ line before @vertex, got '" + std::string(trimmed) + "'");
    std::vector<std::string> w = Words(trimmed);
    const std::string& key = w[0];
    if (key == "@basepass") {
      if (w.size() != 2) fail(lineNo, "@basepass needs one shader name");
      // Only the name is kept; basePass looks it up on first use, so the other shader need not
      // exist yet.
      basePassName_ = w[1];
      continue;
    }
    if (key == "@property") {
      if (w.size() < 3) fail(lineNo, "@property needs a name and a type");
      ShaderProperty p;
      p.name = w[1];
      p.id = PropertyToID(p.name);
      // This also hits the _ST property added below for a texture. To give "_MainTex_ST" its own
      // default, declare it before "_MainTex"; after it, it counts as a second declaration.
      if (FindProperty(p.id)) fail(lineNo, "property '" + p.name + "' is declared twice");
      std::string type = w[2];
      size_t bracket = type.find('[');
      if (bracket != std::string::npos) {
        if (type.back() != ']') fail(lineNo, "array type must be like vector[9]");
        // For "vector[9]" the bracket is at 6 and the length is 9, so one character from 7 is
        // read: "9".
        p.arraySize = static_cast<int>(Number(shaderName, lineNo, type.substr(bracket + 1, type.size() - bracket - 2)));
        if (p.arraySize < 1 || p.arraySize > 256) fail(lineNo, "array size must be 1..256");
        type.resize(bracket);
      }
      std::vector<float> values;
      for (size_t i = 3; i < w.size(); ++i)
        if (type != "texture") values.push_back(Number(shaderName, lineNo, w[i]));
      auto at = [&](size_t i, float d) { return i < values.size() ? values[i] : d; };
      p.defaultValue.id = p.id;
      if (p.arraySize > 0) {
        if (type != "vector" && type != "float") fail(lineNo, "only vector and float arrays are supported");
        p.type = type == "vector" ? PropertyType::VectorArray : PropertyType::FloatArray;
        p.defaultValue.type = p.type;
        // The values given fill every element alike: "vector[9] 1 2" makes nine of (1, 2, 0, 0).
        // Float arrays use the same Vector4 elements, with missing values 0.
        p.defaultValue.array.assign(static_cast<size_t>(p.arraySize), Vector4(at(0, 0), at(1, 0), at(2, 0), at(3, 0)));
      } else if (type == "float" || type == "int") {
        p.type = type == "float" ? PropertyType::Float : PropertyType::Int;
        p.defaultValue.vector = {at(0, 0), 0, 0, 0};
      } else if (type == "vector" || type == "color") {
        p.type = type == "vector" ? PropertyType::Vector : PropertyType::Color;
        // Components left out are 1 for a colour and 0 for a vector, so "0.5" alone gives (0.5, 1,
        // 1, 1) or (0.5, 0, 0, 0).
        float d = type == "color" ? 1.0f : 0.0f;
        p.defaultValue.vector = {at(0, d), at(1, d), at(2, d), at(3, d)};
      } else if (type == "matrix") {
        p.type = PropertyType::Matrix;
      } else if (type == "texture") {
        p.type = PropertyType::Texture;
        std::string def = w.size() > 3 ? w[3] : "white";
        if (def == "white")
          p.defaultValue.texture = Texture2D::whiteTexture();
        else if (def == "black")
          p.defaultValue.texture = Texture2D::blackTexture();
        else
          fail(lineNo, "texture default must be white or black");
      } else {
        fail(lineNo, "unknown property type '" + type + "'");
      }
      p.defaultValue.type = p.type;
      // This and the name are taken now because p is moved from two lines below.
      bool isTexture = p.type == PropertyType::Texture;
      std::string stName = p.name + "_ST";
      properties_.push_back(std::move(p));
      // Every texture has its scale and offset beside it, (1, 1, 0, 0) by default.
      if (isTexture && !FindProperty(PropertyToID(stName))) {
        ShaderProperty st;
        st.name = stName;
        st.id = PropertyToID(stName);
        st.type = PropertyType::Vector;
        st.defaultValue.id = st.id;
        st.defaultValue.type = PropertyType::Vector;
        st.defaultValue.vector = {1, 1, 0, 0};
        properties_.push_back(std::move(st));
      }
    } else if (key == "@batch") {
      if (w.size() != 2) fail(lineNo, "@batch needs one property name");
      // Looked up at once, so the @property line must come before @batch. A later @batch replaces
      // an earlier one.
      int index = FindPropertyIndex(PropertyToID(w[1]));
      if (index < 0) fail(lineNo, "@batch names the undeclared property '" + w[1] + "'");
      PropertyType type = properties_[static_cast<size_t>(index)].type;
      if (type != PropertyType::Color && type != PropertyType::Vector)
        fail(lineNo, "@batch takes a colour or vector property");
      batchProperty_ = index;
    } else if (key == "@keywords") {
      for (size_t i = 1; i < w.size(); ++i) {
        // A repeated keyword keeps its first bit; a second entry would give one name two bits.
        if (KeywordIndex(w[i]) >= 0) continue;
        // The mask in GetVariant has 32 bits, one per keyword, so a 33rd would have no bit.
        if (keywords_.size() >= kMaxKeywords) fail(lineNo, "a shader has at most 32 keywords");
        keywords_.push_back(w[i]);
      }
    } else if (key == "@queue") {
      // Offsets are not understood: "Geometry+1" reaches Number and throws, so write 2001.
      if (w.size() != 2) fail(lineNo, "@queue takes one number or Geometry, AlphaTest, Transparent, Overlay");
      if (w[1] == "Background")
        renderQueue_ = 1000;
      else if (w[1] == "Geometry")
        renderQueue_ = 2000;
      else if (w[1] == "AlphaTest")
        renderQueue_ = 2450;
      else if (w[1] == "Transparent")
        renderQueue_ = 3000;
      else if (w[1] == "Overlay")
        renderQueue_ = 4000;
      else
        renderQueue_ = static_cast<int>(Number(shaderName, lineNo, w[1]));
    } else if (key == "@blend") {
      sawBlend = true;
      if (w.size() == 2 && w[1] == "off") {
        blend_ = false;
      } else if (w.size() == 3) {
        blend_ = true;
        // The name list is empty, so a word like "one" is read as a property, and fixed factors
        // must be numbers. Only those are range checked below, since a property's value is not
        // known until it is resolved.
        StateWord(shaderName, lineNo, w[1], {}, srcBlend_);
        StateWord(shaderName, lineNo, w[2], {}, dstBlend_);
        for (auto* v : {&srcBlend_, &dstBlend_})
          if (v->propertyId < 0 && (v->constant < 0 || v->constant > 10))
            fail(lineNo, "blend factors are 0..10 in the engine's numbering");
      } else {
        fail(lineNo, "@blend takes 'off' or a source and a destination factor");
      }
    } else if (key == "@cull") {
      if (w.size() != 2) fail(lineNo, "@cull takes off, front, back or a property");
      StateWord(shaderName, lineNo, w[1], {"off", "front", "back"}, cull_);
    } else if (key == "@ztest") {
      if (w.size() != 2)
        fail(lineNo, "@ztest takes off, never, less, equal, lequal, greater, notequal, gequal, always or a property");
      // Positions in this list are the stored values, off 0, lequal 4 and always 8, and a plain
      // number in the file means the same. Reordering the names would change existing shaders.
      StateWord(shaderName, lineNo, w[1],
                {"off", "never", "less", "equal", "lequal", "greater", "notequal", "gequal", "always"}, zTest_);
    } else if (key == "@zwrite") {
      if (w.size() != 2) fail(lineNo, "@zwrite takes on, off or a property");
      // "on" is handled apart because the list passed below can only produce 0, for "off".
      if (w[1] == "on")
        zWrite_ = {1, -1};
      else
        StateWord(shaderName, lineNo, w[1], {"off"}, zWrite_);
    } else if (key == "@stencil") {
      if (w.size() != 4) fail(lineNo, "@stencil takes a reference, a comparison (0..8) and an operation (0..7)");
      hasStencil_ = true;
      StateWord(shaderName, lineNo, w[1], {}, stencilRef_);
      StateWord(shaderName, lineNo, w[2], {}, stencilComp_);
      StateWord(shaderName, lineNo, w[3], {}, stencilOp_);
    } else {
      fail(lineNo, "unknown header line '" + key + "'");
    }
  }
  (void)sawBlend;
  if (vertex_.empty() || fragment_.empty()) fail(lineNo, "a shader needs @vertex and @fragment sections");
  // Checked after the last line so that a state may name a property declared further down. The
  // error therefore carries the number of the last line, not that of the state.
  for (const ShaderStateValue* v :
       {&srcBlend_, &dstBlend_, &cull_, &zTest_, &zWrite_, &stencilRef_, &stencilComp_, &stencilOp_})
    if (v->propertyId >= 0 && !FindProperty(v->propertyId))
      fail(lineNo, "render state names the undeclared property '" + PropertyName(v->propertyId) + "'");
}

// The first call for a mask compiles, so it needs the GL context current. Pass only bits that come
// from KeywordIndex: any other bit adds no define, yet compiles the same text again as a separate
// variant. The result stays valid as more variants are added, because each is held by its own
// pointer.
const Shader::Variant* Shader::GetVariant(uint32_t keywordMask) {
  for (auto& [mask, variant] : variants_)
    if (mask == keywordMask) return variant->failed ? nullptr : variant.get();
  auto variant = std::make_unique<Variant>();
  // GLSL ES requires #version before everything else, so the defines and the shader's own text
  // follow it.
  std::string prelude = "#version 300 es\n";
  std::string label = name();
  std::string keywordList;
  for (size_t i = 0; i < keywords_.size(); ++i)
    if (keywordMask & (1u << i)) {
      // With keywords A, B, C and mask 5, A and C are defined and the label ends in "[A C]".
      prelude += "#define " + keywords_[i] + " 1\n";
      keywordList += (keywordList.empty() ? "" : " ") + keywords_[i];
    }
  if (!keywordList.empty()) label += " [" + keywordList + "]";
  // #line keeps the driver's line numbers those of the shader file.
  std::string vs = prelude + "#line " + std::to_string(vertexLine_) + "\n" + vertex_;
  std::string fs = prelude + "#line " + std::to_string(fragmentLine_) + "\n" + fragment_;
  try {
    variant->program = std::make_unique<gles::Program>(label, vs, fs);
  } catch (const gles::ShaderException& e) {
    Log::Error("Shader '" + label + "' failed to compile (" + e.stage() + "): " + e.log());
    variant->failed = true;
    broken_ = true;
    // The failure is stored under its mask, so later calls return null without compiling and
    // logging again.
    variants_.emplace_back(keywordMask, std::move(variant));
    return nullptr;
  }
  int unit = 0;
  for (size_t i = 0; i < properties_.size(); ++i) {
    int location = variant->program->UniformLocation(properties_[i].name);
    // A uniform the program does not use has no location and is left out, so setting uniforms
    // touches only what this variant reads.
    if (location < 0) continue;
    int textureUnit = -1;
    // Units are counted over the textures in use: if _MainTex is dropped, _Mask gets unit 0
    // instead of 1. They can therefore differ between variants and must be read from the variant.
    if (properties_[i].type == PropertyType::Texture) textureUnit = unit++;
    variant->uniforms.push_back({static_cast<int>(i), location, textureUnit});
  }
  variant->matrixVP = variant->program->UniformLocation("u_MatrixVP");
  variant->time = variant->program->UniformLocation("u_Time");
  variant->screenParams = variant->program->UniformLocation("u_ScreenParams");
  variant->batched = variant->program->UniformLocation("u_Batched");
  // True when the program reads neither normals nor the second uv set.
  variant->batchInputsOnly =
      variant->program->AttributeLocation("a_normal") < 0 && variant->program->AttributeLocation("a_uv2") < 0;
  // Taken before the move, which leaves variant empty.
  Variant* raw = variant.get();
  variants_.emplace_back(keywordMask, std::move(variant));
  return raw;
}

using namespace reflect;

REELWICK_REFLECT(Shader) {
  // Only lookup and read-only facts are bound; parsing, registering sources and compiling variants
  // stay on the C++ side.
  Class<Shader>("Engine.Shader", "A shader found by name, with its properties and keywords")
      .base<Object>()
      .staticMethod(
          "Find", [](const std::string& name) { return Shader::Find(name); },
          "The shader of that name, or nil (an error is logged once)")
      .names({"name"})
      .staticMethod(
          "PropertyToID", [](const std::string& name) { return PropertyToID(name); },
          "The id of a shader property name, the same for the whole process")
      .names({"name"})
      .readonly("renderQueue", &Shader::renderQueue, "The shader's render queue")
      .readonly("isSupported", &Shader::isSupported, "False once a variant failed to compile");
}

}  // namespace engine
