// Bitmap font glyphs: the atlas's alpha times the vertex colour and _Color,
// premultiplied for the (1, 10) blend.
@queue Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@blend 1 10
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
void main() {
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color;
  gl_Position = u_MatrixVP * vec4(a_position, 1.0);
}
@fragment
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec2 v_uv;
in vec4 v_color;
out vec4 fragColor;
void main() {
  vec4 c = v_color * _Color;
  c.a *= texture(_MainTex, v_uv).a;
  fragColor = vec4(c.rgb * c.a, c.a);
}
