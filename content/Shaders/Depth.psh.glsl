// A depth texel: R the post-projection depth z / w, G the view distance over the far plane (32384). The bias
// moves only G, the distance that outlines and blur read, so large flat surfaces can stay free of outlines while
// the shadow pass still rebuilds their true position from R.
#constant float DepthBias c0

in vec2 clipDepth;
in float viewDistance;

void main() {
    oC0 = vec4(clipDepth.x / clipDepth.y, (viewDistance + DepthBias) / 32384.0, 0.0, 1.0);
}
