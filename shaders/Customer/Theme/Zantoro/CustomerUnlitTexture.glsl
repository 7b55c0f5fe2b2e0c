// Drum symbols: unlit texture times vertex colour, shown only between the lower
// and upper edge of the reel window (world positions, w = 1). The defaults put
// the edges far away so a material that was never told its window shows all.
@queue Transparent
@property _MainTex texture white
@property _CullMode float 0
@property _WorldPosMaskPosUp vector 0 100000 0 1
@property _WorldPosMaskPosDown vector 0 -100000 0 1
@blend 5 10
@cull _CullMode
@ztest lequal
@zwrite off
@vertex
uniform mat4 u_MatrixVP;
uniform vec4 _MainTex_ST;
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_world;
void main() {
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color;
  v_world = a_position;
  gl_Position = u_MatrixVP * vec4(a_position, 1.0);
}
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _WorldPosMaskPosUp;
uniform vec4 _WorldPosMaskPosDown;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
out vec4 fragColor;
void main() {
  if (v_world.y > _WorldPosMaskPosUp.y || v_world.y < _WorldPosMaskPosDown.y) discard;
  fragColor = texture(_MainTex, v_uv) * v_color;
}
