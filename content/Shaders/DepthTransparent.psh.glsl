// A depth texel as for opaque geometry, written only where the texture's alpha reaches the cut-off.
#constant float DepthBias c0
#constant float AlphaCutoff c1
#constant sampler2D Texture s0

in vec2 clipDepth;
in float viewDistance;
in vec2 texCoord;

void main() {
    if (texture(Texture, texCoord).a < AlphaCutoff)
        discard;
    oC0 = vec4(clipDepth.x / clipDepth.y, (viewDistance + DepthBias) / 32384.0, 0.0, 1.0);
}
