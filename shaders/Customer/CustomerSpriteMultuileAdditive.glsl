// Additive sprites and glyphs: the texture times the vertex colour, scaled by
// _Strength and added to what is there; alpha only weights the colour, so a
// faded sprite adds less.
@queue Transparent
@property _MainTex texture white
@property _Strength float 1
@blend 1 1
@cull off
@ztest off
@zwrite off
@include Include/TexturedVertex
@fragment
precision mediump float;
uniform sampler2D _MainTex;
uniform float _Strength;
in vec2 v_uv;
in vec4 v_color;
out vec4 fragColor;
void main() {
  vec4 c = texture(_MainTex, v_uv) * v_color;
  fragColor = vec4(c.rgb * (c.a * _Strength), c.a);
}
