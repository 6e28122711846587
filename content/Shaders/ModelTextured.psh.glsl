// A textured model subset: its texture times the material colour, lit by the scene's point light and ambient.
// Only the combined transform reaches the shaders, so the light's direction is taken from the model's origin:
// scenery is small beside its distance to the light. The texture's alpha is kept for blending and the alpha test.
#constant vec4 LightPosition c0
#constant vec4 LightColor c1
#constant vec4 DiffuseColor c2
#constant vec4 SceneAmbient c3
#constant sampler2D Texture s0

in vec3 modelPosition;
in vec3 modelNormal;
in vec2 texCoord;

void main() {
    vec3 n = normalize(modelNormal);
    float lit = max(dot(n, normalize(LightPosition.xyz)), 0.0);
    vec4 albedo = texture(Texture, texCoord) * DiffuseColor;
    oC0 = vec4(albedo.rgb * (SceneAmbient.rgb + LightColor.rgb * lit), albedo.a);
}
