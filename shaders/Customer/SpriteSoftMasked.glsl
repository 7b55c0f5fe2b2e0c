// Sprites faded by a simple mask sprite. Reads "_MainTex", "_AlphaMask",
// "_AlphaMask_ST", "_ClipRect" (world x min, y min, x max, y max), "_Color",
// "_SrcBlend", "_DstBlend". Outside "_ClipRect" the mask is 0.
@queue Transparent
@property _MainTex texture white
@property _AlphaMask texture white
@property _ClipRect vector 0 0 0 0
@property _Color color 1 1 1 1
@property _SrcBlend int 1
@property _DstBlend int 10
@blend _SrcBlend _DstBlend
@cull off
@ztest off
@zwrite off
@include Include/MaskedVertex
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform sampler2D _AlphaMask;
uniform vec4 _AlphaMask_ST;
uniform vec4 _ClipRect;
uniform vec4 _Color;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
out vec4 fragColor;
void main() {
  vec2 p = v_world.xy;
  float m = 0.0;
  if (p.x >= _ClipRect.x && p.y >= _ClipRect.y && p.x <= _ClipRect.z && p.y <= _ClipRect.w) {
    vec2 t = (p - _ClipRect.xy) / max(_ClipRect.zw - _ClipRect.xy, vec2(1e-6));
    m = texture(_AlphaMask, _AlphaMask_ST.zw + t * _AlphaMask_ST.xy).a;
  }
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  c.a *= m;
  fragColor = vec4(c.rgb * c.a, c.a);
}
