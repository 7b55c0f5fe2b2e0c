// The stages band sprites and band skeletons share: texture times vertex
// colour times _Color, bent onto the drum and cut to its band; with
// HAS_ALPHAMASK the flat geometry's local points (before bending) map into the
// mask, and points outside _AlphaArea are outside. Premultiplied output.
@vertex
uniform mat4 u_MatrixVP;
uniform vec4 _MainTex_ST;
@include Include/CurveBand
#ifdef HAS_ALPHAMASK
uniform mat4 _WorldToLocal;
uniform vec4 _AlphaMask_ST;
out vec2 v_maskUv;
#endif
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_band;
void main() {
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color;
#ifdef HAS_ALPHAMASK
  v_maskUv = (_WorldToLocal * vec4(a_position, 1.0)).xy * _AlphaMask_ST.xy + _AlphaMask_ST.zw;
#endif
  gl_Position = u_MatrixVP * vec4(CurveBend(a_position, v_band), 1.0);
}
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
#ifdef HAS_ALPHAMASK
uniform sampler2D _AlphaMask;
uniform vec4 _AlphaArea;
in vec2 v_maskUv;
#endif
in vec2 v_uv;
in vec4 v_color;
in vec3 v_band;
out vec4 fragColor;
void main() {
  if (abs(v_band.x) > 1.0 || abs(v_band.y) > 1.0 || v_band.z <= 0.0) discard;
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
#ifdef HAS_ALPHAMASK
  if (v_maskUv.x < _AlphaArea.x || v_maskUv.y < _AlphaArea.y || v_maskUv.x > _AlphaArea.z || v_maskUv.y > _AlphaArea.w)
    discard;
  c.a *= texture(_AlphaMask, v_maskUv).a;
#endif
  fragColor = vec4(c.rgb * c.a, c.a);
}
