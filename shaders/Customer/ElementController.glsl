// The overlay of a highlighted UI element: its texture times vertex colour
// times _Color, faded by _alpha (0 to 1), with a glow that rises toward the
// edges of the element's world rectangle _MinX, _MinY, _MaxX, _MaxY so the
// frame of the element lights up first. Premultiplied, like UI graphics.
@queue Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _alpha float 1
@property _MinX float 0
@property _MinY float 0
@property _MaxX float 1
@property _MaxY float 1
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
out vec2 v_world;
void main() {
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color;
  v_world = a_position.xy;
  gl_Position = u_MatrixVP * vec4(a_position, 1.0);
}
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform float _alpha;
uniform float _MinX;
uniform float _MinY;
uniform float _MaxX;
uniform float _MaxY;
in vec2 v_uv;
in vec4 v_color;
in vec2 v_world;
out vec4 fragColor;
void main() {
  vec2 size = max(vec2(_MaxX - _MinX, _MaxY - _MinY), vec2(1e-4));
  vec2 t = clamp((v_world - vec2(_MinX, _MinY)) / size, 0.0, 1.0);
  // 0 in the middle of the element, 1 on its border.
  float edge = max(abs(t.x - 0.5), abs(t.y - 0.5)) * 2.0;
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  c.rgb = mix(c.rgb, vec3(1.0), 0.35 * edge * edge * edge);
  c.a *= clamp(_alpha, 0.0, 1.0);
  fragColor = vec4(c.rgb * c.a, c.a);
}
