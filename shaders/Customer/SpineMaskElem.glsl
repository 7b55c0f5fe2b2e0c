// Skeletons faded by a simple mask sprite, in the skeleton's local space.
// Reads "_MainTex", "_AlphaMask", "_AlphaMask_ST" (local position to mask
// coordinates), "_AlphaArea", "_MaskWorldToLocal" (world to skeleton space);
// keyword HAS_ALPHAMASK. "_Stencil", "_StencilComp" and "_StencilOp" set the
// stencil test of its draws (comparison 8 with operation 0, the default, tests nothing).
@queue Transparent
@property _MainTex texture white
@property _AlphaMask texture white
@property _AlphaArea vector 0 0 1 1
@property _MaskWorldToLocal matrix
@property _Stencil int 0
@property _StencilComp int 8
@property _StencilOp int 0
@keywords HAS_ALPHAMASK
@blend 1 10
@cull off
@ztest off
@zwrite off
@stencil _Stencil _StencilComp _StencilOp
@include Include/MaskedVertex
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform sampler2D _AlphaMask;
uniform vec4 _AlphaMask_ST;
uniform vec4 _AlphaArea;
uniform mat4 _MaskWorldToLocal;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
out vec4 fragColor;
void main() {
  vec4 c = texture(_MainTex, v_uv) * v_color;
#ifdef HAS_ALPHAMASK
  vec2 q = (_MaskWorldToLocal * vec4(v_world, 1.0)).xy;
  vec2 uv = q * _AlphaMask_ST.xy + _AlphaMask_ST.zw;
  float m = 0.0;
  if (uv.x >= _AlphaArea.x && uv.y >= _AlphaArea.y && uv.x <= _AlphaArea.z && uv.y <= _AlphaArea.w)
    m = texture(_AlphaMask, uv).a;
  c.a *= m;
#endif
  fragColor = vec4(c.rgb * c.a, c.a);
}
