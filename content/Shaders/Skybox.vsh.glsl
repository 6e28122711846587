// The sky cube: its transform, and the direction into the cube map with the vertex colour passed on.
#constant mat4 Transform c0

out vec3 direction;
out vec4 colour;

void main() {
    gl_Position = Transform * vec4(inPosition.xyz, 1.0);
    direction = inTexCoord0.xyz;
    colour = inColor0;
}
