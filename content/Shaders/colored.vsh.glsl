// Coloured vertices: the caller's transform, the vertex colour passed on.
#constant mat4 Transform c0

out vec4 colour;

void main() {
    gl_Position = Transform * vec4(inPosition.xyz, 1.0);
    colour = inColor0;
}
