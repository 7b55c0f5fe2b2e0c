/*
 * Supplies the small value types that positions, colours and boxes are passed around in, with no
 * heap storage and no shared state. Arithmetic returns new values, while compound assignment and
 * the growing methods of Bounds change the object in place. A Vector2 turns into a Vector3, and a
 * Vector3 into a Vector4, without a cast; going from Vector3 to Vector2 needs one because z is
 * lost. Colour arithmetic and the Lerp functions here do not clamp, and Color32::FromColor brings
 * channels into range when they become bytes. Bounds grows by taking its corners, widening them
 * with Vector3::Min and Max, and rebuilding centre and half size in SetMinMax.
 */
#pragma once
// Value types of the engine: vectors, colours, rectangles, bounds.
// Plain aggregates with the arithmetic scripts and components expect.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace engine {

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
  // Exact float comparison: 0 equals -0 and a NaN equals nothing, itself included. SameBytes below
  // answers both cases the other way.
  constexpr bool operator==(const Vector2&) const = default;
  float magnitude() const { return std::sqrt(x * x + y * y); }
  float sqrMagnitude() const { return x * x + y * y; }
  // A vector no longer than 1e-5 gives zero instead of a division by almost nothing, so the result
  // is not unit length for every input. (3, 4) has length 5 and gives (0.6, 0.8).
  Vector2 normalized() const { float m = magnitude(); return m > 1e-5f ? *this / m : Vector2{}; }
  static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
  // t is not clamped, unlike Mathf::Lerp: from 0 to 10, a t of 1.5 gives 15.
  static constexpr Vector2 Lerp(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }
  static constexpr Vector2 zero() { return {0, 0}; }
  static constexpr Vector2 one() { return {1, 1}; }
};
constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }

struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  // Implicit, so a Vector2 can be passed where a Vector3 is wanted and lands on the z = 0 plane.
  constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}
  constexpr explicit operator Vector2() const { return {x, y}; }
  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  constexpr bool operator==(const Vector3&) const = default;
  // Index 0 is x, 1 is y and anything else is z, with no range check; callers keep i in 0..2.
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  // Skips the square root; compare it with a squared distance, so a reach of 5 is tested against
  // 25.
  constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
  Vector3 normalized() const { float m = magnitude(); return m > 1e-5f ? *this / m : Vector3{}; }
  static constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // The order of the arguments sets the sign: Cross(right(), up()) is forward(), and swapping them
  // gives its negative.
  static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float Distance(const Vector3& a, const Vector3& b) { return (a - b).magnitude(); }
  static constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
  // fmin's and fmax's rule (a NaN loses to a number) as comparisons kept
  // inline: the library calls cost more than the bounds loops they sit in.
  static constexpr float MinOf(float a, float b) { return b < a || a != a ? b : a; }
  // When a is NaN the a != a test picks b; when b is NaN, b > a is false and a stays. The result
  // is NaN only if both are.
  static constexpr float MaxOf(float a, float b) { return b > a || a != a ? b : a; }
  // Works per component, so the result may be neither input: (1, 5, 0) and (3, 2, 0) give (1, 2,
  // 0).
  static constexpr Vector3 Min(const Vector3& a, const Vector3& b) {
    return {MinOf(a.x, b.x), MinOf(a.y, b.y), MinOf(a.z, b.z)};
  }
  static constexpr Vector3 Max(const Vector3& a, const Vector3& b) {
    return {MaxOf(a.x, b.x), MaxOf(a.y, b.y), MaxOf(a.z, b.z)};
  }
  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
  static constexpr Vector3 up() { return {0, 1, 0}; }
  static constexpr Vector3 right() { return {1, 0, 0}; }
  static constexpr Vector3 forward() { return {0, 0, 1}; }
};
constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  constexpr Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_ = 0, float w_ = 0) : x(x_), y(y_), z(z_), w(w_) {}
  // w is 0 unless given, also when the conversion happens implicitly.
  constexpr Vector4(const Vector3& v, float w_ = 0) : x(v.x), y(v.y), z(v.z), w(w_) {}
  constexpr Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  constexpr Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
  constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  constexpr Vector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
  constexpr bool operator==(const Vector4&) const = default;
  float magnitude() const { return std::sqrt(x * x + y * y + z * z + w * w); }
  static constexpr float Dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  static constexpr Vector4 Lerp(const Vector4& a, const Vector4& b, float t) { return a + (b - a) * t; }
};

// Linear colour with float channels in 0..1.
struct Color {
  // Alpha starts at 1, so a default Color is opaque black; clear() is the one with alpha 0.
  float r = 0, g = 0, b = 0, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  // The operators treat alpha like the other channels and may leave 0..1: white plus white has
  // alpha 2, and white times 0.5 is half transparent.
  constexpr Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  constexpr Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
  constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  constexpr Color operator/(float s) const { return {r / s, g / s, b / s, a / s}; }
  constexpr bool operator==(const Color&) const = default;
  constexpr explicit operator Vector4() const { return {r, g, b, a}; }
  // In line always: per-particle colour paths call it several times a particle.
  [[gnu::always_inline]] static constexpr Color Lerp(const Color& x, const Color& y, float t) { return x + (y - x) * t; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
};

// Colour with byte channels, as meshes store it.
struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  constexpr Color32() = default;
  constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const Color32&) const = default;
  static Color32 FromColor(const Color& c);
  // Dividing by 255 maps 255 to exactly 1, and FromColor turns the result back into the same byte.
  Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
};

inline Color32 Color32::FromColor(const Color& c) {
  auto byte = [](float v) -> uint8_t {
    // Clamped before scaling, since a channel of 2 would become 510 and wrap to 254 in the byte.
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    // Rounds to nearest, halves away from zero: 0.5 becomes 127.5 and then 128. A plain cast would
    // cut it to 127.
    return static_cast<uint8_t>(std::lround(v * 255.0f));
  };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

// Held as the minimum corner and a size; xMax and yMax are worked out from them.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  constexpr Rect() = default;
  constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
  constexpr bool operator==(const Rect&) const = default;
  constexpr float xMin() const { return x; }
  constexpr float yMin() const { return y; }
  constexpr float xMax() const { return x + width; }
  constexpr float yMax() const { return y + height; }
  constexpr Vector2 min() const { return {x, y}; }
  constexpr Vector2 max() const { return {x + width, y + height}; }
  constexpr Vector2 center() const { return {x + width / 2, y + height / 2}; }
  constexpr Vector2 size() const { return {width, height}; }
  // The minimum edges belong to the rectangle and the maximum edges do not, so of two rectangles
  // side by side one claims a point on the shared edge. A zero or negative size contains nothing.
  constexpr bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  // Strict comparisons: rectangles that merely share an edge do not overlap.
  constexpr bool Overlaps(const Rect& o) const {
    return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
  }
  // Corners are not sorted, so pass the smaller first. (2, 3) to (10, 8) gives width 8 and height
  // 5.
  static constexpr Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) { return {xmin, ymin, xmax - xmin, ymax - ymin}; }
};

// Axis-aligned box by centre and half size.
struct Bounds {
  // A default Bounds is a zero-size box at the origin, and growing it keeps the origin inside. To
  // enclose a set of points, start from the first one.
  Vector3 center, extents;
  constexpr Bounds() = default;
  // Takes the full size but stores half: a size of (4, 2, 2) gives extents (2, 1, 1).
  constexpr Bounds(const Vector3& c, const Vector3& size) : center(c), extents(size * 0.5f) {}
  constexpr bool operator==(const Bounds&) const = default;
  constexpr Vector3 size() const { return extents * 2.0f; }
  constexpr Vector3 min() const { return center - extents; }
  constexpr Vector3 max() const { return center + extents; }
  // extents must be set first, as the centre is derived from it. Expects mn to be no greater than
  // mx on each axis, or the extents turn negative.
  void SetMinMax(const Vector3& mn, const Vector3& mx) { extents = (mx - mn) * 0.5f; center = mn + extents; }
  // A unit-extents box at the origin grown to (3, 0, 0) spans -1 to 3 in x, so its centre moves to
  // x = 1 with x extent 2. A NaN component in p leaves that axis as it was, by the rule of MinOf
  // and MaxOf.
  void Encapsulate(const Vector3& p) { SetMinMax(Vector3::Min(min(), p), Vector3::Max(max(), p)); }
  // Adding the two opposite corners is enough, since the box is aligned to the axes.
  void Encapsulate(const Bounds& b) { Encapsulate(b.min()); Encapsulate(b.max()); }
  // Both faces count as inside, unlike Rect::Contains, so a zero-size box contains its own centre.
  bool Contains(const Vector3& p) const {
    Vector3 a = min(), b = max();
    return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y && p.z >= a.z && p.z <= b.z;
  }
  // Boxes that just touch do intersect, unlike Rect::Overlaps.
  bool Intersects(const Bounds& o) const {
    Vector3 a = min(), b = max(), c = o.min(), d = o.max();
    return a.x <= d.x && b.x >= c.x && a.y <= d.y && b.y >= c.y && a.z <= d.z && b.z >= c.z;
  }
};

// Equal bit for bit: how a change cache compares the inputs it kept. A few
// wide compares instead of a branch per float; a NaN matches itself and -0
// does not match 0, so a cache only ever recomputes the same values.
template <class T>
bool SameBytes(const T& a, const T& b) {
  // Refuses types such as strings and vectors, whose bytes are not their contents. A pointer
  // inside a struct is not caught and would be compared as an address.
  static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>, "compare values, not what pointers point at");
  // Padding bytes in T are compared too.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace engine
