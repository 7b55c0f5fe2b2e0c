// Signed-distance-field text. The atlas alpha is 0.5 on the outline, rising
// inside; the edge is smoothed over one screen pixel. _ClipRect (x min, y min,
// x max, y max) clips in the text's local space, which the text renderers pass
// in a_tangent.xy. _FaceDilate widens (> 0) or thins (< 0) the glyphs.
@queue Transparent
@property _MainTex texture white
@property _FaceColor color 1 1 1 1
@property _FaceDilate float 0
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
  float edge = 0.5 - _FaceDilate * 0.5;
  float a = smoothstep(edge - w * 0.5, edge + w * 0.5, d);
  vec4 c = v_color * _FaceColor;
  c.a *= a;
  fragColor = vec4(c.rgb * c.a, c.a);
}
