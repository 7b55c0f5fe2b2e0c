// Plain sprites: texture times vertex colour times _Color, premultiplied so
// the blend presets of BlendOption (1,10 / 1,1 / 2,1) all work. Runs of
// sprites that differ only in _Color draw as one, each sprite's _Color in its
// vertices' tangent. The vertex stage takes the tint from the one place or the
// other and folds it into the vertex colour, so a pixel is the same product
// either way and the fragment stage has one colour to interpolate.
@queue Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _SrcBlend int 1
@property _DstBlend int 10
@keywords PIXELSNAP_ON
@batch _Color
@blend _SrcBlend _DstBlend
@cull off
@ztest off
@zwrite off
@vertex
uniform mat4 u_MatrixVP;
uniform vec4 _MainTex_ST;
uniform float u_Batched;
uniform vec4 _Color;
#ifdef PIXELSNAP_ON
uniform vec4 u_ScreenParams;
#endif
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
in vec4 a_tangent;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color * (u_Batched > 0.5 ? a_tangent : _Color);
  gl_Position = u_MatrixVP * vec4(a_position, 1.0);
#ifdef PIXELSNAP_ON
  // Vertices land on whole pixels of the camera's frame.
  vec2 halfPixels = u_ScreenParams.xy * 0.5;
  gl_Position.xy = round(gl_Position.xy / gl_Position.w * halfPixels) / halfPixels * gl_Position.w;
#endif
}
@fragment
precision mediump float;
uniform sampler2D _MainTex;
in vec2 v_uv;
in vec4 v_color;
out vec4 fragColor;
void main() {
  vec4 c = texture(_MainTex, v_uv) * v_color;
  fragColor = vec4(c.rgb * c.a, c.a);
}
