// Signed-distance-field text. The atlas alpha is 0.5 on the outline, rising
// inside; the edge is smoothed over one screen pixel. _ClipRect (x min, y min,
// x max, y max) clips in the text's local space, which the text renderers pass
// in a_tangent.xy.
//
// Widths, offsets and softness are in units of the font's spread (its
// padding: 1 is the whole distance the field reaches past the outline), so
// they look the same at every font size. _GradientScale is that spread in
// atlas texels; the font asset sets it on its material.
//   _FaceDilate       widens (> 0) or thins (< 0) the glyphs.
//   _OutlineWidth     an outline of _OutlineColor grown outward from the face (0 none).
//   _UnderlayColor    a shadow of the face and its outline, nothing while its alpha is 0,
//   _UnderlayOffsetX/Y  moved by up to one spread (right and up positive),
//   _UnderlaySoftness blurred over that width.
// The field ends a spread past the outline, where the glyph's quad ends too:
// keep the outline width plus the underlay offset and half its softness
// within one spread, or the shadow is cut off straight at the quad's edge.
// The vertex colour tints the face; its alpha fades all three together.
@queue Transparent
@property _MainTex texture white
@property _FaceColor color 1 1 1 1
@property _FaceDilate float 0
@property _GradientScale float 8
@property _OutlineWidth float 0
@property _OutlineColor color 0 0 0 1
@property _UnderlayColor color 0 0 0 0
@property _UnderlayOffsetX float 0
@property _UnderlayOffsetY float 0
@property _UnderlaySoftness float 0
@property _ClipRect vector -32767 -32767 32767 32767
@blend 1 10
@cull off
@ztest off
@zwrite off
@vertex
uniform mat4 u_MatrixVP;
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
in vec4 a_tangent;
out vec2 v_uv;
out vec4 v_color;
out vec2 v_local;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_local = a_tangent.xy;
  gl_Position = u_MatrixVP * vec4(a_position, 1.0);
}
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _FaceColor;
uniform float _FaceDilate;
uniform float _GradientScale;
uniform float _OutlineWidth;
uniform vec4 _OutlineColor;
uniform vec4 _UnderlayColor;
uniform float _UnderlayOffsetX;
uniform float _UnderlayOffsetY;
uniform float _UnderlaySoftness;
uniform vec4 _ClipRect;
in vec2 v_uv;
in vec4 v_color;
in vec2 v_local;
out vec4 fragColor;
void main() {
  if (v_local.x < _ClipRect.x || v_local.y < _ClipRect.y || v_local.x > _ClipRect.z || v_local.y > _ClipRect.w)
    discard;
  float d = texture(_MainTex, v_uv).a;
  float w = max(fwidth(d), 1e-4);
  // One spread is half of the field's 0..1 range.
  float edge = 0.5 - _FaceDilate * 0.5;
  float face = smoothstep(edge - w * 0.5, edge + w * 0.5, d);
  vec4 faceColor = vec4(v_color.rgb, 1.0) * _FaceColor;
  // Premultiplied layers, each behind the ones before; the vertex alpha fades them together.
  vec4 c = vec4(faceColor.rgb * faceColor.a, faceColor.a) * face;
  float outer = edge;
  if (_OutlineWidth > 0.0) {
    outer = edge - _OutlineWidth * 0.5;
    float a = _OutlineColor.a * smoothstep(outer - w * 0.5, outer + w * 0.5, d);
    c += vec4(_OutlineColor.rgb * a, a) * (1.0 - c.a);
  }
  if (_UnderlayColor.a > 0.0) {
    vec2 offset = clamp(vec2(_UnderlayOffsetX, _UnderlayOffsetY), -1.0, 1.0);
    vec2 texel = 1.0 / vec2(textureSize(_MainTex, 0));
    float du = texture(_MainTex, v_uv - offset * _GradientScale * texel).a;
    float soft = max(_UnderlaySoftness, 0.0) * 0.25 + w * 0.5;
    float a = _UnderlayColor.a * smoothstep(outer - soft, outer + soft, du);
    c += vec4(_UnderlayColor.rgb * a, a) * (1.0 - c.a);
  }
  c *= v_color.a;
  fragColor = c;
}
