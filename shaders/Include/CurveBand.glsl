// Bends flat band geometry (world positions) onto a drum whose axis runs
// parallel to x through _Center.xyz: a point keeps its arc length from the
// band's centre line, so a point d above it turns d / r about the axis, r
// being its distance from the axis. The band position written to `band`
// (x and y over the half width and height, and the cosine of the turn) lets
// the fragment stage cut everything outside the visible band and on the far
// side of the drum. _Center.w = 0 leaves x uncut (particles carry no x). The
// shaders default the axis far behind, so an unset material draws flat.
uniform vec4 _Center;
uniform float _AreaWidth;
uniform float _AreaHeight;
vec3 CurveBend(vec3 p, out vec3 band) {
  float r = max(_Center.z - p.z, 1e-3);
  float theta = (p.y - _Center.y) / r;
  vec3 bent = vec3(p.x, _Center.y + r * sin(theta), _Center.z - r * cos(theta));
  float bx = _Center.w > 0.5 ? (bent.x - _Center.x) / max(_AreaWidth * 0.5, 1e-6) : 0.0;
  float by = (bent.y - _Center.y) / max(_AreaHeight * 0.5, 1e-6);
  band = vec3(bx, by, cos(theta));
  return bent;
}
