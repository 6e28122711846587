// Depth of opaque geometry: the post-projection depth and the distance along the view axis passed on.
#constant mat4 Transform c0

out vec2 clipDepth; // z and w of the clip position
out float viewDistance;

void main() {
    gl_Position = Transform * vec4(inPosition.xyz, 1.0);
    clipDepth = gl_Position.zw;
    viewDistance = gl_Position.w;
}
