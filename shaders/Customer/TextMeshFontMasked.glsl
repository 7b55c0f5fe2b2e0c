// Bitmap font glyphs clipped to a world rectangle. Reads "_MainTex" (the font
// atlas, alpha only), "_Color", the vertex colour and "_ClipRect" (world x min,
// y min, x max, y max); fragments outside the rectangle are discarded.
@queue Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _ClipRect vector -32767 -32767 32767 32767
@blend 1 10
@cull off
@ztest off
@zwrite off
@include Include/MaskedVertex
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _ClipRect;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
out vec4 fragColor;
void main() {
  if (v_world.x < _ClipRect.x || v_world.y < _ClipRect.y || v_world.x > _ClipRect.z || v_world.y > _ClipRect.w)
    discard;
  vec4 c = v_color * _Color;
  c.a *= texture(_MainTex, v_uv).a;
  fragColor = vec4(c.rgb * c.a, c.a);
}
