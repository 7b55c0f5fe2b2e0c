// UI graphics: texture times vertex colour times _Color, premultiplied.
@queue Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _SrcBlend int 1
@property _DstBlend int 10
@blend _SrcBlend _DstBlend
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
void main() {
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  fragColor = vec4(c.rgb * c.a, c.a);
}
