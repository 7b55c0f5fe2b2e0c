// Particles kept inside a world rectangle: "_Bound" is (min x, min y, max x,
// max y); fragments outside it are dropped. Otherwise as Particles/Default.
@queue Transparent
@property _MainTex texture white
@property _TintColor color 1 1 1 1
@property _Bound vector -100000 -100000 100000 100000
@property _SrcBlend int 5
@property _DstBlend int 10
@blend _SrcBlend _DstBlend
@cull off
@ztest off
@zwrite off
@vertex
uniform mat4 u_MatrixVP;
uniform vec4 _MainTex_ST;
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
out vec2 v_world;
void main() {
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color;
  v_world = a_position.xy;
  gl_Position = u_MatrixVP * vec4(a_position, 1.0);
}
@fragment
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _TintColor;
uniform highp vec4 _Bound;
in vec2 v_uv;
in vec4 v_color;
in highp vec2 v_world;
out vec4 fragColor;
void main() {
  if (v_world.x < _Bound.x || v_world.y < _Bound.y || v_world.x > _Bound.z || v_world.y > _Bound.w) discard;
  fragColor = texture(_MainTex, v_uv) * v_color * _TintColor;
}
