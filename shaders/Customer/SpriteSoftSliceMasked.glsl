// Sprites faded by a simple, sliced or tiled mask sprite cut into up to nine
// world regions. Reads "_MainTex", "_AlphaMask", "nSliceCount",
// "nTiledSliceCount", "_ClipRect"[9] (x min, y min, x max, y max),
// "_AlphaMask_ST"[9], "_TiledCount"[9], "_Color", "_SrcBlend", "_DstBlend".
// Outside every region the mask is 0; with both counts 0 it is 1.
@queue Transparent
@property _AlphaMask_ST vector[9] 0 0 0 0
@property _MainTex texture white
@property _AlphaMask texture white
@property _Color color 1 1 1 1
@property _ClipRect vector[9] 0 0 0 0
@property _TiledCount vector[9] 0 0 0 0
@property nSliceCount float 0
@property nTiledSliceCount float 0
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
uniform vec4 _Color;
uniform vec4 _ClipRect[9];
uniform vec4 _AlphaMask_ST[9];
uniform vec4 _TiledCount[9];
uniform float nSliceCount;
uniform float nTiledSliceCount;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
out vec4 fragColor;

float SliceMaskAlpha(vec2 p) {
  bool tiled = nTiledSliceCount > 0.5;
  int count = int((tiled ? nTiledSliceCount : nSliceCount) + 0.5);
  if (count == 0) return 1.0;
  for (int i = 0; i < 9; ++i) {
    if (i >= count) break;
    vec4 r = _ClipRect[i];
    if (p.x < r.x || p.y < r.y || p.x > r.z || p.y > r.w) continue;
    vec2 t = (p - r.xy) / max(r.zw - r.xy, vec2(1e-6));
    if (tiled) t = fract(t * _TiledCount[i].xy);
    return texture(_AlphaMask, _AlphaMask_ST[i].zw + t * _AlphaMask_ST[i].xy).a;
  }
  return 0.0;
}

void main() {
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  c.a *= SliceMaskAlpha(v_world.xy);
  fragColor = vec4(c.rgb * c.a, c.a);
}
