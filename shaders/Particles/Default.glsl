// Particles: texture times particle colour times _TintColor, alpha blended
// (additive with _SrcBlend 5, _DstBlend 1).
@queue Transparent
@property _MainTex texture white
@property _TintColor color 1 1 1 1
@property _SrcBlend int 5
@property _DstBlend int 10
@blend _SrcBlend _DstBlend
@cull off
@ztest off
@zwrite off
@include Include/TexturedVertex
@fragment
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _TintColor;
in vec2 v_uv;
in vec4 v_color;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv) * v_color * _TintColor; }
