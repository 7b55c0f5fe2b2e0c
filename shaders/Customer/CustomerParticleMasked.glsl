// Particles clipped by a group rectangle and faded by their own soft mask,
// alpha blended. Reads "_MainTex", "_MainTex_ST", "_TintColor" and the
// values of Include/MaskClip: "_ClipGroupRect", "bUseGroupMask",
// "_ClipSoftRect", "bUseSoftMask", "_AlphaMask", "_AlphaMask_ST".
@queue Transparent
@property _MainTex texture white
@property _AlphaMask texture white
@property _TintColor color 1 1 1 1
@property _ClipGroupRect vector 0 0 0 0
@property bUseGroupMask float 0
@property _ClipSoftRect vector 0 0 0 0
@property bUseSoftMask float 0
@blend 5 10
@cull off
@ztest off
@zwrite off
@include Include/MaskedVertex
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _TintColor;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
out vec4 fragColor;
@include Include/MaskClip
void main() {
  if (!InsideGroup(v_world.xy)) discard;
  vec4 c = texture(_MainTex, v_uv) * v_color * _TintColor;
  c.a *= SoftMaskAlpha(v_world.xy);
  fragColor = c;
}
