#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/math/Curves.h"
#include "engine/math/Mathf.h"
#include "engine/math/Matrix4x4.h"

using namespace engine;

static void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Quaternion, EulerRoundTripsForAnglesAwayFromGimbalLock) {
  const Vector3 cases[] = {{0, 0, 0}, {30, 0, 0}, {0, 45, 0}, {0, 0, 60}, {10, 20, 30}, {350, 100, 200}, {80, 270, 15}};
  for (const Vector3& e : cases) {
    Quaternion q = Quaternion::Euler(e);
    Quaternion back = Quaternion::Euler(q.eulerAngles());
    EXPECT_LT(Quaternion::Angle(q, back), 0.05f) << e.x << "," << e.y << "," << e.z;
  }
}

TEST(Quaternion, RotationsFollowTheLeftHandedConvention) {
  // A yaw of 90 degrees turns forward (z) into right (x); a roll of 90 turns right into up.
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right());
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::right(), Vector3::up());
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::up(), Vector3::forward());
}

TEST(Matrix4x4, InverseUndoesTrs) {
  Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 3, 0.5f});
  Vector3 p{4, -5, 6};
  ExpectNear(m.inverse().MultiplyPoint3x4(m.MultiplyPoint3x4(p)), p);
}

TEST(Mathf, RoundToIntRoundsHalfToEven) {
  EXPECT_EQ(Mathf::RoundToInt(2.5f), 2);
  EXPECT_EQ(Mathf::RoundToInt(3.5f), 4);
  EXPECT_EQ(Mathf::RoundToInt(-2.5f), -2);
}

// Curves find their segment by a scan over the keys: between keys, on them,
// repeated key times, outside, and a NaN time, which must not read past the
// last key (it gives NaN on a curve and the last key's colour on a gradient).
TEST(Curves, KeysAreFoundWhereverTheTimeFalls) {
  const AnimationCurve curve({{0, 0}, {0.5f, 1}, {0.5f, 3}, {1, 5}});
  struct Case {
    float time, want;
  };
  for (const Case& c :
       {Case{-1, 0}, Case{0, 0}, Case{0.25f, 0.5f}, Case{0.5f, 3}, Case{0.75f, 4}, Case{1, 5}, Case{2, 5}})
    EXPECT_FLOAT_EQ(curve.Evaluate(c.time), c.want) << c.time;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(curve.Evaluate(nan)));
  EXPECT_EQ(AnimationCurve().Evaluate(0.5f), 0);

  Gradient g;
  g.AddColorKey(0, Color(1, 0, 0));
  g.AddColorKey(1, Color(0, 0, 1));
  g.AddAlphaKey(0.5f, 0.25f);
  EXPECT_EQ(g.Evaluate(0.25f), Color(0.75f, 0, 0.25f, 0.25f));
  EXPECT_EQ(g.Evaluate(nan), Color(0, 0, 1, 0.25f));
  EXPECT_EQ(Gradient().Evaluate(0.3f), Color::white());
}
