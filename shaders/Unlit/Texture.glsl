// Unlit meshes: texture times vertex colour times _Color, opaque by default.
// Set _SrcBlend/_DstBlend (e.g. 5, 10) on the material to blend.
@queue Geometry
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _SrcBlend int 1
@property _DstBlend int 0
@property _Cull int 2
@blend _SrcBlend _DstBlend
@cull _Cull
@ztest lequal
@zwrite on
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
void main() { fragColor = texture(_MainTex, v_uv) * v_color * _Color; }
