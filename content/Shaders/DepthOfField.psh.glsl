// One of the blur passes: the average of the pixel and twelve taps on two rings whose radius grows with the
// view distance, from nothing at the camera to four offsets at FarPlaneDistance and beyond.
#constant sampler2D DepthTexture s0
#constant sampler2D ScreenTexture s1
#constant vec4 TexcoordOffset c0
#constant float FarPlaneDistance c1

in vec2 texCoord;

void main() {
    float viewDepth = texture(DepthTexture, texCoord).g * 32384.0;
    vec2 radius = TexcoordOffset.xy * 4.0 * clamp(viewDepth / FarPlaneDistance, 0.0, 1.0);
    vec3 sum = texture(ScreenTexture, texCoord).rgb;
    for (int i = 0; i < 6; ++i) {
        float angle = float(i) * 1.0471976;
        vec2 direction = vec2(cos(angle), sin(angle));
        sum += texture(ScreenTexture, texCoord + direction * radius).rgb;
        sum += texture(ScreenTexture, texCoord + direction * radius * 0.5).rgb;
    }
    oC0 = vec4(sum / 13.0, 1.0);
}
