// Shadows from a 2048 x 2048 light depth map: the scene point rebuilt from its depth, seen from the light
// and compared with the nearest caster's distance there on a 2 x 2 texel footprint. Lit gives white, shadowed
// 0.5 grey, so that multiplying the frame darkens it; points the light does not see stay lit.
#constant sampler2D SceneDepthMap s0
#constant sampler2D ShadowDepthMap s1
#constant mat4 ScreenToWorld c0
#constant mat4 WorldToLight c4

in vec2 texCoord;

const float texel = 1.0 / 2048.0;
const float bias = 0.25 / 32384.0; // a quarter unit, in the map's distance over the far plane

void main() {
    float depth = texture(SceneDepthMap, texCoord).r;
    oC0 = vec4(1.0);
    if (depth >= 1.0)
        return; // nothing drawn there
    vec4 world = ScreenToWorld * vec4(texCoord.x * 2.0 - 1.0, 1.0 - texCoord.y * 2.0, depth, 1.0);
    vec4 light = WorldToLight * vec4(world.xyz / world.w, 1.0);
    if (light.w <= 0.0)
        return;
    vec2 at = vec2(light.x / light.w * 0.5 + 0.5, 0.5 - light.y / light.w * 0.5);
    if (any(lessThan(at, vec2(0.0))) || any(greaterThan(at, vec2(1.0))))
        return;
    float lightDepth = light.w / 32384.0 - bias;
    float lit = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 offset = (vec2(float(i % 2), float(i / 2)) - 0.5) * texel;
        lit += lightDepth <= texture(ShadowDepthMap, at + offset).g ? 0.25 : 0.0;
    }
    oC0 = vec4(vec3(mix(0.5, 1.0, lit)), 1.0);
}
