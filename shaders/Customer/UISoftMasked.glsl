// UI images faded by another UI image. Reads "_MainTex", "_AlphaMask",
// "_AlphaMask_ST" (canvas position to mask coordinates), "_AlphaArea" (the
// mask sprite's part of its texture), "_MaskWorldToLocal" (world to canvas
// space), "_Color", "_SrcBlend", "_DstBlend"; keyword INVERSE_MASK.
// Outside "_AlphaArea" the mask is 0 (1 when inverted).
@queue Transparent
@property _MainTex texture white
@property _AlphaMask texture white
@property _AlphaArea vector 0 0 1 1
@property _MaskWorldToLocal matrix
@property _Color color 1 1 1 1
@property _SrcBlend int 5
@property _DstBlend int 10
@keywords INVERSE_MASK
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
uniform vec4 _AlphaArea;
uniform mat4 _MaskWorldToLocal;
uniform vec4 _Color;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
out vec4 fragColor;
void main() {
  vec2 q = (_MaskWorldToLocal * vec4(v_world, 1.0)).xy;
  vec2 uv = q * _AlphaMask_ST.xy + _AlphaMask_ST.zw;
  float m = 0.0;
  if (uv.x >= _AlphaArea.x && uv.y >= _AlphaArea.y && uv.x <= _AlphaArea.z && uv.y <= _AlphaArea.w)
    m = texture(_AlphaMask, uv).a;
#ifdef INVERSE_MASK
  m = 1.0 - m;
#endif
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  fragColor = vec4(c.rgb, c.a * m);
}
