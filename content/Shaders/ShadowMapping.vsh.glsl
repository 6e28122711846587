// The full-screen quad: its transform and texture coordinate passed on.
#constant mat4 Transform c0

out vec2 texCoord;

void main() {
    gl_Position = Transform * vec4(inPosition.xyz, 1.0);
    texCoord = inTexCoord0.xy;
}
