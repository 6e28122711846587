// Depth of alpha-tested geometry: as the opaque depth, with the texture coordinate for the cut-off.
#constant mat4 Transform c0

out vec2 clipDepth; // z and w of the clip position
out float viewDistance;
out vec2 texCoord;

void main() {
    gl_Position = Transform * vec4(inPosition.xyz, 1.0);
    clipDepth = gl_Position.zw;
    viewDistance = gl_Position.w;
    texCoord = inTexCoord0.xy;
}
