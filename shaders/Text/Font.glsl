// Bitmap font glyphs: the atlas's alpha times the vertex colour and _Color,
// premultiplied for the (1, 10) blend.
@queue Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@blend 1 10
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
  vec4 c = v_color * _Color;
  c.a *= texture(_MainTex, v_uv).a;
  fragColor = vec4(c.rgb * c.a, c.a);
}
