/*
 * Builds a GL program from two shader sources and caches what would otherwise cost GL calls:
 * uniform and attribute locations by name, and the last single value sent to a uniform location.
 * The constructor compiles, links and then reads the locations. The single-value setters compare
 * against sent_, and only a changed value makes the program current and is sent. Uniform values
 * belong to the program object, so sent_ stays true while other programs are in use, and it moves
 * together with id_. Setting this program's uniforms by direct GL calls would leave sent_ stale.
 */
#include "engine/gles/Program.h"

#include <GLES3/gl3.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/gles/Context.h"
#include "engine/gles/GlError.h"
#include "engine/gles/Texture.h"
#include "engine/gles/VertexArray.h"

namespace engine::gles {
namespace {

std::string InfoLog(GLuint object, bool isProgram) {
  GLint length = 0;
  isProgram ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return "(the driver gave no info log)";
  std::string log(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  isProgram ? glGetProgramInfoLog(object, length, &written, log.data())
            : glGetShaderInfoLog(object, length, &written, log.data());
  log.resize(static_cast<size_t>(written));
  while (!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
  return log;
}

GLuint Compile(GLenum stage, std::string_view source, const std::string& name) {
  const char* stageName = stage == GL_VERTEX_SHADER ? "vertex" : "fragment";
  GLuint shader = glCreateShader(stage);
  if (shader == 0) throw GraphicsException("Shader '" + name + "': glCreateShader(" + stageName + ") failed");
  const char* text = source.data();
  GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = InfoLog(shader, false);
    glDeleteShader(shader);
    throw ShaderException(name, stageName, std::move(log));
  }
  return shader;
}

}  // namespace

Program::Program(std::string name, std::string_view vertexSource, std::string_view fragmentSource)
    : name_(std::move(name)) {
  Context::Shared();
  GLuint vertex = Compile(GL_VERTEX_SHADER, vertexSource, name_);
  GLuint fragment = 0;
  // The vertex shader is a bare handle with no owner, so a fragment stage that fails must free it
  // here.
  try {
    fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource, name_);
  } catch (...) {
    glDeleteShader(vertex);
    throw;
  }
  id_ = glCreateProgram();
  glAttachShader(id_, vertex);
  glAttachShader(id_, fragment);
  // Attribute bindings take effect at link time, so they must precede glLinkProgram. Fixing index
  // i to kVertexAttributeNames[i] lets one vertex layout serve different programs.
  for (int i = 0; i < kVertexAttributeCount; ++i) {
    glBindAttribLocation(id_, static_cast<GLuint>(i), kVertexAttributeNames[i]);
  }
  glLinkProgram(id_);
  // The program keeps what it linked; the shader objects are no longer needed.
  glDetachShader(id_, vertex);
  glDetachShader(id_, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(id_, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = InfoLog(id_, true);
    // The destructor does not run when a constructor throws, so the program is released by hand,
    // after its log has been read.
    Release();
    throw ShaderException(name_, "link", std::move(log));
  }
  ReadLocations();
}

// Fills the two maps and sizes sent_ after a successful link. Fresh entries have valid false, so
// the first value for a location is sent even if it is zero.
void Program::ReadLocations() {
  GLint count = 0, longest = 0;
  glGetProgramiv(id_, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(id_, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
  std::vector<char> buffer(static_cast<size_t>(longest) + 1);
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(id_, static_cast<GLuint>(i), static_cast<GLsizei>(buffer.size()), &length, &size, &type,
                       buffer.data());
    std::string uniform(buffer.data(), static_cast<size_t>(length));
    GLint location = glGetUniformLocation(id_, uniform.c_str());
    if (location < 0) continue;  // a member of a uniform block
    uniforms_[uniform] = location;
    // Locations are small numbers in practice; a sparse one stays unremembered.
    const size_t end = static_cast<size_t>(location) + static_cast<size_t>(size > 0 ? size : 1);
    // Makes room for the array's elements too: location 5 with size 3 gives end 8, so slots 0 to 7
    // exist. For a location the vector does not reach, Changed reports a change each time.
    if (end <= 4096 && end > sent_.size()) sent_.resize(end);
    if (uniform.size() > 3 && uniform.ends_with("[0]")) {
      uniforms_[uniform.substr(0, uniform.size() - 3)] = location;
    }
  }
  glGetProgramiv(id_, GL_ACTIVE_ATTRIBUTES, &count);
  glGetProgramiv(id_, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
  buffer.assign(static_cast<size_t>(longest) + 1, '\0');
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttrib(id_, static_cast<GLuint>(i), static_cast<GLsizei>(buffer.size()), &length, &size, &type,
                      buffer.data());
    std::string attribute(buffer.data(), static_cast<size_t>(length));
    attributes_[attribute] = glGetAttribLocation(id_, attribute.c_str());
  }
}

Program::~Program() { Release(); }

Program::Program(Program&& other) noexcept
    : name_(std::move(other.name_)),
      id_(std::exchange(other.id_, 0)),
      uniforms_(std::move(other.uniforms_)),
      attributes_(std::move(other.attributes_)),
      sent_(std::move(other.sent_)) {}

Program& Program::operator=(Program&& other) noexcept {
  if (this != &other) {
    Release();
    name_ = std::move(other.name_);
    id_ = std::exchange(other.id_, 0);
    uniforms_ = std::move(other.uniforms_);
    attributes_ = std::move(other.attributes_);
    sent_ = std::move(other.sent_);
  }
  return *this;
}

// May be called again, as id 0 returns at once. Without a current context no GL call can be made,
// so only the handle is cleared; with one, the state cache drops the program before it is deleted.
void Program::Release() {
  if (id_ == 0) return;
  if (Context* context = Context::Current()) {
    context->state().ForgetProgram(id_);
    glDeleteProgram(id_);
  }
  id_ = 0;
}

int Program::UniformLocation(std::string_view name) const {
  auto it = uniforms_.find(name);
  return it == uniforms_.end() ? -1 : it->second;
}

int Program::AttributeLocation(std::string_view name) const {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? -1 : it->second;
}

void Program::Use() const { Context::Shared().state().UseProgram(id_); }

// Compares and stores in one step, so a true result obliges the caller to send the value;
// otherwise later repeats would be skipped though GL never got it.
bool Program::Changed(int location, const float* data, int count) const {
  const size_t index = static_cast<size_t>(location);
  if (index >= sent_.size()) return true;
  SentValue& sent = sent_[index];
  const size_t bytes = static_cast<size_t>(count) * sizeof(float);
  // Bitwise, so -0 and NaN payloads are sent as given.
  if (sent.valid && std::memcmp(sent.data, data, bytes) == 0) return false;
  std::memcpy(sent.data, data, bytes);
  sent.valid = true;
  return true;
}

// Element i of an array is taken to be at location + i. Clearing those slots makes the next
// single-value setter send, even if it repeats what was sent before the array call.
void Program::Forget(int location, int count) const {
  for (int i = 0; i < count; ++i) {
    const size_t index = static_cast<size_t>(location + i);
    if (index < sent_.size()) sent_[index].valid = false;
  }
}

void Program::SetFloat(int location, float value) const {
  // A repeated value returns before Use(), so calling a setter does not guarantee that this
  // program is current for a draw.
  if (location < 0 || !Changed(location, &value, 1)) return;
  Use();
  glUniform1f(location, value);
}

void Program::SetVector(int location, const Vector2& v) const {
  const float data[2] = {v.x, v.y};
  if (location < 0 || !Changed(location, data, 2)) return;
  Use();
  glUniform2f(location, v.x, v.y);
}

void Program::SetVector(int location, const Vector3& v) const {
  const float data[3] = {v.x, v.y, v.z};
  if (location < 0 || !Changed(location, data, 3)) return;
  Use();
  glUniform3f(location, v.x, v.y, v.z);
}

void Program::SetVector(int location, const Vector4& v) const {
  const float data[4] = {v.x, v.y, v.z, v.w};
  if (location < 0 || !Changed(location, data, 4)) return;
  Use();
  glUniform4f(location, v.x, v.y, v.z, v.w);
}

void Program::SetColor(int location, const Color& c) const {
  const float data[4] = {c.r, c.g, c.b, c.a};
  if (location < 0 || !Changed(location, data, 4)) return;
  Use();
  glUniform4f(location, c.r, c.g, c.b, c.a);
}

void Program::SetMatrix(int location, const Matrix4x4& m) const {
  // Sixteen floats fill SentValue::data exactly. With GL_FALSE, GL takes them as columns, so
  // m.m[0] arrives as the first column.
  if (location < 0 || !Changed(location, &m.m[0][0], 16)) return;
  Use();
  glUniformMatrix4fv(location, 1, GL_FALSE, &m.m[0][0]);
}

void Program::SetInt(int location, int value) const {
  // The int's bit pattern goes through the float cache, which compares bytes and not numbers, so
  // ints that a float would round together, such as 16777216 and 16777217, stay distinct.
  float bits;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  if (location < 0 || !Changed(location, &bits, 1)) return;
  Use();
  glUniform1i(location, value);
}

void Program::SetVectorArray(int location, const Vector4* values, int count) const {
  if (location < 0 || count <= 0) return;
  static_assert(sizeof(Vector4) == 4 * sizeof(float));
  Forget(location, count);
  Use();
  glUniform4fv(location, count, &values[0].x);
}

void Program::SetFloatArray(int location, const float* values, int count) const {
  if (location < 0 || count <= 0) return;
  Forget(location, count);
  Use();
  glUniform1fv(location, count, values);
}

void Program::SetMatrixArray(int location, const Matrix4x4* values, int count) const {
  if (location < 0 || count <= 0) return;
  static_assert(sizeof(Matrix4x4) == 16 * sizeof(float));
  Forget(location, count);
  Use();
  glUniformMatrix4fv(location, count, GL_FALSE, &values[0].m[0][0]);
}

void Program::SetTexture(int location, int unit, const Texture& texture) const {
  // The sampler holds the unit number, not the texture, so changing the texture on the same unit
  // leaves SetInt nothing to send.
  texture.Bind(unit);
  SetInt(location, unit);
}

}  // namespace engine::gles
