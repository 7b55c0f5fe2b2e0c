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
@include Include/TexturedVertex
@fragment
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec2 v_uv;
in vec4 v_color;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv) * v_color * _Color; }
