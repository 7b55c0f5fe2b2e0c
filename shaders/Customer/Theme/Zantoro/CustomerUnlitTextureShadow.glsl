// The projected shadow of a drum symbol. Each vertex is moved along
// _ShadowProjDir.xyz onto the plane dot(_ShadowPlane.xyz, p) = _ShadowPlane.w;
// the shadow is black, shaped by the texture's alpha, clipped by the reel window
// where the symbol itself is, and fades with the distance d between the
// flattened point and the symbol's anchor _WorldPos (scaled by _ShadowInvLen):
//   alpha = _ShadowFadeParams.z * (1 - clamp((d - _ShadowFadeParams.y) / _ShadowFadeParams.x, 0, 1))
//           * exp(-_ShadowFalloff * d)
// so x is the fade length, y the distance where fading starts and z the
// strongest opacity. The ThemeReal3DCustomerShadow component sets the shadow
// values every frame through the renderer's property block. The symbol itself
// is drawn first, by its own shader, with the same values.
@basepass Customer/Theme/Zantoro/CustomerUnlitTexture
@queue Transparent
@property _MainTex texture white
@property _CullMode float 0
@property _WorldPosMaskPosUp vector 0 100000 0 1
@property _WorldPosMaskPosDown vector 0 -100000 0 1
@property _WorldPos vector 0 0 0 0
@property _ShadowProjDir vector 0 -0.2 1 0
@property _ShadowPlane vector 0 0 1 25
@property _ShadowFadeParams vector 500 0 0.2 0
@property _ShadowFalloff float 0.01
@property _ShadowInvLen float 1
@blend 5 10
@cull _CullMode
@ztest lequal
@zwrite off
@vertex
uniform mat4 u_MatrixVP;
uniform vec4 _MainTex_ST;
uniform vec4 _ShadowProjDir;
uniform vec4 _ShadowPlane;
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out float v_alpha;
out vec3 v_world;
out vec3 v_flat;
void main() {
  vec3 n = _ShadowPlane.xyz;
  vec3 dir = _ShadowProjDir.xyz;
  float along = dot(n, dir);
  // A direction parallel to the plane never reaches it: leave the point where it is.
  float t = abs(along) > 1e-6 ? (_ShadowPlane.w - dot(n, a_position)) / along : 0.0;
  vec3 flattened = a_position + t * dir;
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_alpha = a_color.a;
  v_world = a_position;
  v_flat = flattened;
  gl_Position = u_MatrixVP * vec4(flattened, 1.0);
}
@fragment
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _WorldPosMaskPosUp;
uniform vec4 _WorldPosMaskPosDown;
uniform vec4 _WorldPos;
uniform vec4 _ShadowFadeParams;
uniform float _ShadowFalloff;
uniform float _ShadowInvLen;
in vec2 v_uv;
in float v_alpha;
in vec3 v_world;
in vec3 v_flat;
out vec4 fragColor;
void main() {
  if (v_world.y > _WorldPosMaskPosUp.y || v_world.y < _WorldPosMaskPosDown.y) discard;
  float d = length(v_flat - _WorldPos.xyz) * _ShadowInvLen;
  float fade = 1.0 - clamp((d - _ShadowFadeParams.y) / max(_ShadowFadeParams.x, 1e-4), 0.0, 1.0);
  float a = texture(_MainTex, v_uv).a * v_alpha * _ShadowFadeParams.z * fade * exp(-_ShadowFalloff * d);
  fragColor = vec4(0.0, 0.0, 0.0, a);
}
