// Fragment helpers of the masked renderers: the group rectangle and the
// self soft mask, both in world units. Reads "_ClipGroupRect",
// "bUseGroupMask", "_ClipSoftRect", "bUseSoftMask", "_AlphaMask",
// "_AlphaMask_ST"; the mask is the alpha channel.
uniform vec4 _ClipGroupRect;
uniform float bUseGroupMask;
uniform vec4 _ClipSoftRect;
uniform float bUseSoftMask;
uniform sampler2D _AlphaMask;
uniform vec4 _AlphaMask_ST;

// False outside the group rectangle (x min, y min, width, height) while it is on.
bool InsideGroup(vec2 p) {
  if (bUseGroupMask < 0.5) return true;
  vec2 lo = _ClipGroupRect.xy;
  vec2 hi = _ClipGroupRect.xy + _ClipGroupRect.zw;
  return p.x >= lo.x && p.y >= lo.y && p.x <= hi.x && p.y <= hi.y;
}

// The soft mask's alpha at p; 1 while it is off, 0 outside its rectangle.
float SoftMaskAlpha(vec2 p) {
  if (bUseSoftMask < 0.5) return 1.0;
  vec2 size = max(_ClipSoftRect.zw, vec2(1e-6));
  vec2 t = (p - _ClipSoftRect.xy) / size;
  if (t.x < 0.0 || t.y < 0.0 || t.x > 1.0 || t.y > 1.0) return 0.0;
  return texture(_AlphaMask, _AlphaMask_ST.zw + t * _AlphaMask_ST.xy).a;
}
