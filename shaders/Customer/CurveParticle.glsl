// Curved band particles: texture times particle colour times _TintColor,
// straight alpha for the presets 5,10 / 5,1 / 2,1. Reads _MainTex (and its
// _ST), _TintColor, _Center (w = 0: no sideways cut), _AreaWidth, _AreaHeight,
// _SrcBlend/_DstBlend.
@queue Transparent
@property _MainTex texture white
@property _TintColor color 1 1 1 1
@property _Center vector 0 0 100000 0
@property _AreaWidth float 100000
@property _AreaHeight float 100000
@property _SrcBlend int 5
@property _DstBlend int 10
@blend _SrcBlend _DstBlend
@cull off
@ztest off
@zwrite off
@vertex
uniform mat4 u_MatrixVP;
uniform vec4 _MainTex_ST;
@include Include/CurveBand
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_band;
void main() {
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color;
  gl_Position = u_MatrixVP * vec4(CurveBend(a_position, v_band), 1.0);
}
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _TintColor;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_band;
out vec4 fragColor;
void main() {
  if (abs(v_band.x) > 1.0 || abs(v_band.y) > 1.0 || v_band.z <= 0.0) discard;
  fragColor = texture(_MainTex, v_uv) * v_color * _TintColor;
}
