// Lines: vertex colour times _Color, alpha blended; _MainTex runs along the
// line in u and across it in v.
@queue Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@blend 5 10
@cull off
@ztest off
@zwrite off
@include Include/TexturedVertex
@fragment
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec2 v_uv;
in vec4 v_color;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv) * v_color * _Color; }
