// The engine's value types as scene files and scripts see them.
#include "engine/core/Reflect.h"
#include "engine/math/Curves.h"
#include "engine/math/Mathf.h"

namespace engine {
using namespace reflect;

// Each Class call registers one C++ type under the name scene files and scripts use, and the
// chained calls add its members. Those strings are the outside interface: changing one breaks the
// files and scripts that use it, even though the C++ still compiles. A names call labels the
// parameters of the constructor or method just before it, in parameter order, so the two must move
// together. A nullptr in a staticProperty stands where a setter would go, as these constants have
// none.
REELWICK_REFLECT(MathTypes) {
  // x and y are registered as fields, while magnitude and normalized are computed from them and
  // have no setter.
  Class<Vector2>("Engine.Vector2", "A 2D vector")
      .constructor<>("The zero vector")
      .constructor<float, float>("A vector of x and y")
      .names({"x", "y"})
      .field("x", &Vector2::x, "X component")
      .field("y", &Vector2::y, "Y component")
      .readonly("magnitude", &Vector2::magnitude, "Length")
      .readonly("normalized", &Vector2::normalized, "This vector scaled to length 1")
      .staticMethod("Dot", &Vector2::Dot, "Dot product")
      .names({"a", "b"})
      .staticMethod("Distance", &Vector2::Distance, "Distance between two points")
      .names({"a", "b"})
      .staticMethod("Lerp", &Vector2::Lerp, "Linear interpolation")
      .names({"a", "b", "t"})
      .staticProperty("zero", &Vector2::zero, nullptr, "(0, 0)")
      .staticProperty("one", &Vector2::one, nullptr, "(1, 1)");

  // The two-number constructor leaves z at 0, so a flat position needs no third argument. Dot
  // returns a number, whereas Cross and Scale return vectors: Scale of (1, 2, 3) and (4, 5, 6) is
  // (4, 10, 18), and their Dot is 32.
  Class<Vector3>("Engine.Vector3", "A 3D vector")
      .constructor<>("The zero vector")
      .constructor<float, float>("A vector of x and y, z = 0")
      .names({"x", "y"})
      .constructor<float, float, float>("A vector of x, y and z")
      .names({"x", "y", "z"})
      .field("x", &Vector3::x, "X component")
      .field("y", &Vector3::y, "Y component")
      .field("z", &Vector3::z, "Z component")
      .readonly("magnitude", &Vector3::magnitude, "Length")
      .readonly("normalized", &Vector3::normalized, "This vector scaled to length 1")
      .staticMethod("Dot", &Vector3::Dot, "Dot product")
      .names({"a", "b"})
      .staticMethod("Cross", &Vector3::Cross, "Cross product")
      .names({"a", "b"})
      .staticMethod("Scale", &Vector3::Scale, "Component-wise product")
      .names({"a", "b"})
      .staticMethod("Distance", &Vector3::Distance, "Distance between two points")
      .names({"a", "b"})
      .staticMethod("Lerp", &Vector3::Lerp, "Linear interpolation")
      .names({"a", "b", "t"})
      .staticProperty("zero", &Vector3::zero, nullptr, "(0, 0, 0)")
      .staticProperty("one", &Vector3::one, nullptr, "(1, 1, 1)")
      .staticProperty("up", &Vector3::up, nullptr, "(0, 1, 0)")
      .staticProperty("right", &Vector3::right, nullptr, "(1, 0, 0)")
      .staticProperty("forward", &Vector3::forward, nullptr, "(0, 0, 1)");

  // Offers fewer helpers than the smaller vectors: no length, no normalized form and no named
  // constants are registered.
  Class<Vector4>("Engine.Vector4", "A 4D vector")
      .constructor<>("The zero vector")
      .constructor<float, float, float, float>("A vector of x, y, z and w")
      .names({"x", "y", "z", "w"})
      .field("x", &Vector4::x, "X component")
      .field("y", &Vector4::y, "Y component")
      .field("z", &Vector4::z, "Z component")
      .field("w", &Vector4::w, "W component")
      .staticMethod("Dot", &Vector4::Dot, "Dot product")
      .names({"a", "b"})
      .staticMethod("Lerp", &Vector4::Lerp, "Linear interpolation")
      .names({"a", "b", "t"});

  // The default is the identity, not four zeros, so a fresh value means no rotation. Euler is
  // overloaded in C++, so the cast picks the three-float form and a lambda calls the Vector3 form;
  // a bare &Quaternion::Euler would be ambiguous. Both register under the same script name and
  // differ in their parameters. Angles here are in degrees, unlike the radians that Mathf's Sin
  // and Cos take, and AngleAxis takes the angle before the axis.
  Class<Quaternion>("Engine.Quaternion", "A rotation")
      .constructor<>("The identity rotation")
      .constructor<float, float, float, float>("A quaternion of x, y, z and w")
      .names({"x", "y", "z", "w"})
      .field("x", &Quaternion::x, "X component")
      .field("y", &Quaternion::y, "Y component")
      .field("z", &Quaternion::z, "Z component")
      .field("w", &Quaternion::w, "W component")
      .readonly("eulerAngles", &Quaternion::eulerAngles, "Euler angles in degrees")
      .staticMethod("Euler", static_cast<Quaternion (*)(float, float, float)>(&Quaternion::Euler),
                    "Rotation by Euler angles in degrees (z, then x, then y)")
      .names({"x", "y", "z"})
      .staticMethod(
          "Euler", [](const Vector3& e) { return Quaternion::Euler(e); }, "Rotation by Euler angles")
      .names({"euler"})
      .staticMethod("AngleAxis", &Quaternion::AngleAxis, "Rotation about an axis, in degrees")
      .names({"angle", "axis"})
      .staticMethod("Inverse", &Quaternion::Inverse, "The inverse rotation")
      .names({"rotation"})
      .staticMethod("Slerp", &Quaternion::Slerp, "Spherical interpolation")
      .names({"a", "b", "t"})
      .staticMethod("Angle", &Quaternion::Angle, "Angle between two rotations in degrees")
      .names({"a", "b"})
      .staticProperty("identity", &Quaternion::identity, nullptr, "No rotation");

  // Alpha depends on the constructor: none given means transparent black, three channels mean
  // opaque, and four set alpha themselves. White therefore needs only (1, 1, 1).
  Class<Color>("Engine.Color", "A colour with float channels")
      .constructor<>("Transparent black")
      .constructor<float, float, float>("An opaque colour")
      .names({"r", "g", "b"})
      .constructor<float, float, float, float>("A colour with alpha")
      .names({"r", "g", "b", "a"})
      .field("r", &Color::r, "Red")
      .field("g", &Color::g, "Green")
      .field("b", &Color::b, "Blue")
      .field("a", &Color::a, "Alpha")
      .staticMethod("Lerp", &Color::Lerp, "Linear interpolation")
      .names({"a", "b", "t"})
      .staticProperty("white", &Color::white, nullptr, "Opaque white")
      .staticProperty("black", &Color::black, nullptr, "Opaque black")
      .staticProperty("clear", &Color::clear, nullptr, "Transparent black");

  // Unlike Color, the default here is opaque. Channels are uint8_t, so they run from 0 to 255, and
  // the only constructor with arguments takes all four.
  Class<Color32>("Engine.Color32", "A colour with byte channels")
      .constructor<>("Opaque black")
      .constructor<uint8_t, uint8_t, uint8_t, uint8_t>("A colour of four bytes")
      .names({"r", "g", "b", "a"})
      .field("r", &Color32::r, "Red")
      .field("g", &Color32::g, "Green")
      .field("b", &Color32::b, "Blue")
      .field("a", &Color32::a, "Alpha");

  // y is the bottom edge, so the rectangle grows upwards: x 1, y 2, width 3 and height 4 reach
  // from (1, 2) to (4, 6). The edges, centre and size are derived and registered without setters;
  // move or resize the rectangle through the four fields.
  Class<Rect>("Engine.Rect", "A rectangle by corner and size")
      .constructor<>("The empty rectangle")
      .constructor<float, float, float, float>("A rectangle of x, y, width and height")
      .names({"x", "y", "width", "height"})
      .field("x", &Rect::x, "Left")
      .field("y", &Rect::y, "Bottom")
      .field("width", &Rect::width, "Width")
      .field("height", &Rect::height, "Height")
      .readonly("xMin", &Rect::xMin, "Left edge")
      .readonly("yMin", &Rect::yMin, "Bottom edge")
      .readonly("xMax", &Rect::xMax, "Right edge")
      .readonly("yMax", &Rect::yMax, "Top edge")
      .readonly("center", &Rect::center, "Centre")
      .readonly("size", &Rect::size, "Size")
      .method("Contains", &Rect::Contains, "True when the point is inside")
      .names({"point"})
      .method("Overlaps", &Rect::Overlaps, "True when the rectangles overlap")
      .names({"other"});

  // The constructor takes the full size but the stored field is half of it. A box of centre (0, 0,
  // 0) and size (2, 4, 6) has extents (1, 2, 3), min (-1, -2, -3) and max (1, 2, 3). Writing a
  // full size into extents would double the box.
  Class<Bounds>("Engine.Bounds", "An axis-aligned box")
      .constructor<>("An empty box at the origin")
      .constructor<Vector3, Vector3>("A box of centre and size")
      .names({"center", "size"})
      .field("center", &Bounds::center, "Centre")
      .field("extents", &Bounds::extents, "Half the size")
      .readonly("size", &Bounds::size, "Size")
      .readonly("min", &Bounds::min, "Lowest corner")
      .readonly("max", &Bounds::max, "Highest corner");

  // Mathf is a namespace, which cannot be a template argument, so this empty type stands in for it
  // in the registration.
  struct MathfTag {};
  namespace M = Mathf;
  // Clamp has an int and a float overload, so each registration needs a cast to name one. The
  // standard functions from Abs down are overloaded too, and the lambdas pin them to float. Round
  // uses nearbyint, which under the default rounding mode sends halves to the even neighbour: 2.5
  // gives 2 and 3.5 gives 4. Min and Max use fmin and fmax, which return the other argument when
  // one is NaN. Sqrt of a negative number is NaN. Atan2 takes y before x.
  Class<MathfTag>("Engine.Mathf", "Math helpers on floats", ClassKind::Static)
      .constant("PI", M::PI, "Pi")
      .constant("Deg2Rad", M::Deg2Rad, "Degrees to radians")
      .constant("Rad2Deg", M::Rad2Deg, "Radians to degrees")
      .constant("Epsilon", M::Epsilon, "The smallest positive float")
      .staticMethod("Clamp", static_cast<int (*)(int, int, int)>(&M::Clamp), "An integer clamped to [min, max]")
      .names({"value", "min", "max"})
      .staticMethod("Clamp", static_cast<float (*)(float, float, float)>(&M::Clamp), "A number clamped to [min, max]")
      .names({"value", "min", "max"})
      .staticMethod("Clamp01", &M::Clamp01, "A number clamped to [0, 1]")
      .names({"value"})
      .staticMethod("Lerp", &M::Lerp, "Interpolation with t clamped to [0, 1]")
      .names({"a", "b", "t"})
      .staticMethod("LerpUnclamped", &M::LerpUnclamped, "Interpolation with any t")
      .names({"a", "b", "t"})
      .staticMethod("InverseLerp", &M::InverseLerp, "Where v lies between a and b, in [0, 1]")
      .names({"a", "b", "v"})
      .staticMethod("MoveTowards", &M::MoveTowards, "Moves towards a target by at most a step")
      .names({"current", "target", "maxDelta"})
      .staticMethod("Approximately", &M::Approximately, "True when two floats are nearly equal")
      .names({"a", "b"})
      .staticMethod("Repeat", &M::Repeat, "t wrapped into [0, length]")
      .names({"t", "length"})
      .staticMethod("PingPong", &M::PingPong, "t bounced between 0 and length")
      .names({"t", "length"})
      .staticMethod("Sign", &M::Sign, "1 for zero and positive numbers, -1 otherwise")
      .names({"value"})
      .staticMethod("SmoothStep", &M::SmoothStep, "Smooth interpolation")
      .names({"from", "to", "t"})
      .staticMethod("RoundToInt", &M::RoundToInt, "Nearest integer, halves to even")
      .names({"value"})
      .staticMethod("FloorToInt", &M::FloorToInt, "Largest integer not above")
      .names({"value"})
      .staticMethod("CeilToInt", &M::CeilToInt, "Smallest integer not below")
      .names({"value"})
      .staticMethod("Abs", [](float v) { return std::fabs(v); }, "Absolute value")
      .names({"value"})
      .staticMethod("Min", [](float a, float b) { return std::fmin(a, b); }, "The smaller")
      .names({"a", "b"})
      .staticMethod("Max", [](float a, float b) { return std::fmax(a, b); }, "The larger")
      .names({"a", "b"})
      .staticMethod("Floor", [](float v) { return std::floor(v); }, "Rounded down")
      .names({"value"})
      .staticMethod("Ceil", [](float v) { return std::ceil(v); }, "Rounded up")
      .names({"value"})
      .staticMethod("Round", [](float v) { return std::nearbyint(v); }, "Rounded, halves to even")
      .names({"value"})
      .staticMethod("Sqrt", [](float v) { return std::sqrt(v); }, "Square root")
      .names({"value"})
      .staticMethod("Pow", [](float a, float b) { return std::pow(a, b); }, "a to the power b")
      .names({"a", "b"})
      .staticMethod("Sin", [](float v) { return std::sin(v); }, "Sine of radians")
      .names({"radians"})
      .staticMethod("Cos", [](float v) { return std::cos(v); }, "Cosine of radians")
      .names({"radians"})
      .staticMethod("Atan2", [](float y, float x) { return std::atan2(y, x); }, "Angle of (x, y) in radians")
      .names({"y", "x"});

  // No cells are registered, so through this class a matrix can be created as the identity and
  // applied, but not read or edited element by element.
  Class<Matrix4x4>("Engine.Matrix4x4", "A 4x4 matrix")
      .constructor<>("The identity")
      .method("MultiplyPoint3x4", &Matrix4x4::MultiplyPoint3x4, "Transforms a point")
      .names({"point"})
      .method("MultiplyVector", &Matrix4x4::MultiplyVector, "Transforms a direction")
      .names({"direction"});

  // Keys cross as copies, so scene files and scripts set a whole list at once.
  Class<Keyframe>("Engine.Keyframe", "A key of a curve")
      .constructor<>("A key at time 0 of value 0")
      .constructor(
          [](float t, float v) {
            // The braces fill members by position, so this relies on time coming before value in
            // Keyframe.
            return std::make_shared<Keyframe>(Keyframe{t, v});
          },
          "A key of a time and a value")
      .names({"time", "value"})
      .field("time", &Keyframe::time, "Time of the key")
      .field("value", &Keyframe::value, "Value at that time");
  // The list constructor, the keys setter and the AddKey method all insert through
  // AnimationCurve::AddKey, which keeps the keys in time order, so callers need not sort. Keys are
  // passed in and out as separate Keyframe objects, never as pointers into the curve.
  Class<AnimationCurve>("Engine.AnimationCurve", "Keys of a float joined by straight lines")
      .constructor<>("An empty curve")
      .constructor(
          [](const std::vector<std::shared_ptr<Keyframe>>& in) {
            auto c = std::make_shared<AnimationCurve>();
            // Null entries are skipped, so a list of three with one null makes a curve of two
            // keys. Keys given at times 2, 0 and 1 end up as 0, 1 and 2.
            for (const auto& k : in)
              if (k) c->AddKey(k->time, k->value);
            return c;
          },
          "A curve of a list of keys, put in time order")
      .names({"keys"})
      .staticMethod(
          "Linear",
          [](float t0, float v0, float t1, float v1) {
            // Linear returns a curve by value; it is moved into a shared object, the form in which
            // the list constructor also returns one.
            return std::make_shared<AnimationCurve>(AnimationCurve::Linear(t0, v0, t1, v1));
          },
          "A straight curve from (timeStart, valueStart) to (timeEnd, valueEnd)")
      .names({"timeStart", "valueStart", "timeEnd", "valueEnd"})
      .staticMethod(
          "Constant",
          [](float t0, float t1, float v) {
            // Here both times come first and the value last, unlike Linear, where each time is
            // followed by its value. (0, 2, 5) holds 5 from time 0 to time 2.
            return std::make_shared<AnimationCurve>(AnimationCurve::Constant(t0, t1, v));
          },
          "A flat curve of value v from timeStart to timeEnd")
      .names({"timeStart", "timeEnd", "value"})
      .property(
          "keys",
          [](const AnimationCurve& c) {
            std::vector<std::shared_ptr<Keyframe>> out;
            // Each key is copied into its own object, so changing a returned key leaves the curve
            // as it was. To change the curve, set the list again or call MoveKey.
            for (const Keyframe& k : c.keys) out.push_back(std::make_shared<Keyframe>(k));
            return out;
          },
          [](AnimationCurve& c, const std::vector<std::shared_ptr<Keyframe>>& in) {
            // The new list replaces the old keys, and an empty list leaves none. Clearing first is
            // harmless even for a list just read from this curve, because the getter hands out
            // copies.
            c.keys.clear();
            // Keys go in one by one through AddKey for the time order; only time and value are
            // passed on, and null entries are left out.
            for (const auto& k : in)
              if (k) c.AddKey(k->time, k->value);
          },
          "Copies of the keys; setting puts them in time order")
      .method("AddKey", &AnimationCurve::AddKey, "Adds a key (time, value) in time order")
      .names({"time", "value"})
      .readonly("length", &AnimationCurve::length, "Number of keys")
      .method(
          "MoveKey",
          [](AnimationCurve& c, int index, const std::shared_ptr<Keyframe>& key) {
            // Tested before the call because *key below would dereference a null pointer.
            if (!key) throw NullReferenceException("MoveKey needs a key");
            // MoveKey reports failure through its result, which becomes an exception here, with a
            // message such as "key 5 is out of range for 3 keys". As the time order is kept, a key
            // given a new time may end up at another index, so an index held from before the call
            // may then name a different key.
            if (!c.MoveKey(index, *key))
              throw IndexOutOfRangeException("key " + std::to_string(index) + " is out of range for " +
                                             std::to_string(c.length()) + " keys");
          },
          "Replaces key i, keeping the time order")
      .names({"index", "key"})
      .method(
          "RemoveKey",
          [](AnimationCurve& c, int index) {
            // The count in the message is still the full one, since a failed removal takes nothing
            // out. After a successful one the later keys move down by one, so code removing
            // several by index should start from the highest.
            if (!c.RemoveKey(index))
              throw IndexOutOfRangeException("key " + std::to_string(index) + " is out of range for " +
                                             std::to_string(c.length()) + " keys");
          },
          "Removes key i")
      .names({"index"})
      .method("Evaluate", &AnimationCurve::Evaluate, "The value at a time")
      .names({"time"});
  // The key carries a whole Color, but transparency comes from the separate alpha keys, so the
  // alpha set here has no effect on the gradient.
  Class<GradientColorKey>("Engine.GradientColorKey", "A colour key of a gradient")
      .constructor<>("White at time 0")
      .constructor(
          [](const Color& c, float t) {
            // The constructor takes colour then time, the reverse of Gradient's AddColorKey, which
            // takes the time first.
            return std::make_shared<GradientColorKey>(GradientColorKey{c, t});
          },
          "A key of a colour and a time")
      .names({"color", "time"})
      .field("color", &GradientColorKey::color, "Colour (its alpha is unused)")
      .field("time", &GradientColorKey::time, "Time of the key in [0, 1]");
  Class<GradientAlphaKey>("Engine.GradientAlphaKey", "An alpha key of a gradient")
      .constructor<>("Opaque at time 0")
      .constructor(
          [](float a, float t) {
            // Alpha comes first here too, but AddAlphaKey wants the time first. Both are floats,
            // so swapped arguments would compile without complaint.
            return std::make_shared<GradientAlphaKey>(GradientAlphaKey{a, t});
          },
          "A key of an alpha and a time")
      .names({"alpha", "time"})
      .field("alpha", &GradientAlphaKey::alpha, "Alpha")
      .field("time", &GradientAlphaKey::time, "Time of the key in [0, 1]");
  // Colour and alpha live in two independent key lists, which may differ in length and in times.
  // Setting one leaves the other alone.
  Class<Gradient>("Engine.Gradient", "Colour and alpha keys joined by straight lines")
      .constructor<>("Opaque white throughout")
      .property(
          "colorKeys",
          [](const Gradient& g) {
            std::vector<std::shared_ptr<GradientColorKey>> out;
            // Copies again, as with a curve's keys: editing a returned key does nothing until the
            // list is set back.
            for (const GradientColorKey& k : g.colorKeys) out.push_back(std::make_shared<GradientColorKey>(k));
            return out;
          },
          [](Gradient& g, const std::vector<std::shared_ptr<GradientColorKey>>& in) {
            // Replaces the colour keys only. Null entries are skipped, and AddColorKey puts the
            // rest in time order whatever order they come in.
            g.colorKeys.clear();
            for (const auto& k : in)
              if (k) g.AddColorKey(k->time, k->color);
          },
          "Copies of the colour keys; setting puts them in time order")
      .property(
          "alphaKeys",
          [](const Gradient& g) {
            std::vector<std::shared_ptr<GradientAlphaKey>> out;
            // Separate objects for the same reason as the colour keys: no script holds a pointer
            // into the gradient's own list, which a later insertion could invalidate.
            for (const GradientAlphaKey& k : g.alphaKeys) out.push_back(std::make_shared<GradientAlphaKey>(k));
            return out;
          },
          [](Gradient& g, const std::vector<std::shared_ptr<GradientAlphaKey>>& in) {
            g.alphaKeys.clear();
            // Time goes first in this call although the key's constructor takes alpha first; a key
            // of alpha 0.5 at time 1 must arrive as (1, 0.5).
            for (const auto& k : in)
              if (k) g.AddAlphaKey(k->time, k->alpha);
          },
          "Copies of the alpha keys; setting puts them in time order")
      .method("AddColorKey", &Gradient::AddColorKey, "Adds a colour key (time, colour) in time order")
      .names({"time", "color"})
      .method("AddAlphaKey", &Gradient::AddAlphaKey, "Adds an alpha key (time, alpha) in time order")
      .names({"time", "alpha"})
      .method("Evaluate", &Gradient::Evaluate, "The colour at a time")
      .names({"time"});
}

}  // namespace engine
