// The vertex stage of the masked shaders: TexturedVertex's outputs plus the
// world position (x, y), which every mask test reads.
@vertex
uniform mat4 u_MatrixVP;
uniform vec4 _MainTex_ST;
in vec3 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_world;
void main() {
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color;
  v_world = a_position;
  gl_Position = u_MatrixVP * vec4(a_position, 1.0);
}
