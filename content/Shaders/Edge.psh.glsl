// Outlines: the scene darkened where the view distance of a neighbour, one texel away, differs from the
// pixel's own by more than 1 / EdgeSensitivity of it.
#constant sampler2D DepthTexture s0
#constant sampler2D ScreenTexture s1
#constant vec4 TexcoordOffset c0
#constant float EdgeSensitivity c1

in vec2 texCoord;

void main() {
    float own = texture(DepthTexture, texCoord).g;
    float limit = own / EdgeSensitivity;
    vec2 dx = vec2(TexcoordOffset.x, 0.0);
    vec2 dy = vec2(0.0, TexcoordOffset.y);
    float neighbours[4] = float[4](texture(DepthTexture, texCoord - dx).g, texture(DepthTexture, texCoord + dx).g,
                                   texture(DepthTexture, texCoord - dy).g, texture(DepthTexture, texCoord + dy).g);
    bool edge = false;
    for (int i = 0; i < 4; ++i)
        edge = edge || abs(neighbours[i] - own) > limit;
    vec3 colour = texture(ScreenTexture, texCoord).rgb;
    oC0 = vec4(edge ? colour * 0.2 : colour, 1.0);
}
