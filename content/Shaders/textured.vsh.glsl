// Textured, coloured vertices: the caller's transform, colour and texture coordinate passed on.
#constant mat4 Transform c0

out vec4 colour;
out vec2 texCoord;

void main() {
    gl_Position = Transform * vec4(inPosition.xyz, 1.0);
    colour = inColor0;
    texCoord = inTexCoord0.xy;
}
