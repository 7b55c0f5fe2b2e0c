// The vertex stage most shaders share: world-space positions (the renderers
// send them so), the main texture's scale and offset, and the vertex colour.
// With PIXELSNAP_ON, vertices land on whole pixels of the camera's frame.
@vertex
uniform mat4 u_MatrixVP;
uniform vec4 _MainTex_ST;
#ifdef PIXELSNAP_ON
uniform vec4 u_ScreenParams;
#endif
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color;
  gl_Position = u_MatrixVP * vec4(a_position, 1.0);
#ifdef PIXELSNAP_ON
  vec2 halfPixels = u_ScreenParams.xy * 0.5;
  gl_Position.xy = round(gl_Position.xy / gl_Position.w * halfPixels) / halfPixels * gl_Position.w;
#endif
}
