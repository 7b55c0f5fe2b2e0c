// Sprites clipped by a group rectangle and faded by their own soft mask.
// Reads "_MainTex", "_Color", "_SrcBlend", "_DstBlend" and the values of
// Include/MaskClip: "_ClipGroupRect", "bUseGroupMask", "_ClipSoftRect",
// "bUseSoftMask", "_AlphaMask", "_AlphaMask_ST". Outside the group: discarded.
@queue Transparent
@property _MainTex texture white
@property _AlphaMask texture white
@property _Color color 1 1 1 1
@property _ClipGroupRect vector 0 0 0 0
@property bUseGroupMask float 0
@property _ClipSoftRect vector 0 0 0 0
@property bUseSoftMask float 0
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
uniform vec4 _Color;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
out vec4 fragColor;
@include Include/MaskClip
void main() {
  if (!InsideGroup(v_world.xy)) discard;
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  c.a *= SoftMaskAlpha(v_world.xy);
  fragColor = vec4(c.rgb * c.a, c.a);
}
