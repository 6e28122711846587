// Road and rail: the normal map in the vertex's frame (x along u, y along v, z out of the surface), a point light
// whose diffuse term the light map scales, a gloss from the specular map, and the scene's ambient.
#constant sampler2D tex_diffuse s0
#constant sampler2D tex_normal s1
#constant sampler2D tex_specular s2
#constant vec4 light_color c0
#constant vec4 scene_ambient c1
#constant sampler2D tex_lightmap s3

in vec3 worldPosition;
in vec3 surfaceNormal;
in vec3 uDirection;
in vec3 vDirection;
in vec2 texCoord;
in vec2 lightMapCoord;
in vec3 toLight;

void main() {
    vec3 mapped = texture(tex_normal, texCoord).xyz * 2.0 - 1.0;
    vec3 n = normalize(mapped.x * uDirection + mapped.y * vDirection + mapped.z * surfaceNormal);
    vec3 l = normalize(toLight);
    // Both faces are drawn: light the face that looks towards the light.
    if (dot(n, l) < 0.0 && dot(surfaceNormal, l) < 0.0)
        n = -n;
    float diffuse = max(dot(n, l), 0.0) * texture(tex_lightmap, lightMapCoord).r;
    // No eye position reaches the shader: the gloss peaks where the light stands over the surface.
    vec3 halfway = normalize(l + normalize(surfaceNormal));
    float gloss = pow(max(dot(n, halfway), 0.0), 24.0) * texture(tex_specular, texCoord).r * diffuse;
    vec4 albedo = texture(tex_diffuse, texCoord);
    vec3 lit = albedo.rgb * (0.35 * scene_ambient.rgb + light_color.rgb * diffuse) + light_color.rgb * gloss;
    oC0 = vec4(lit, 1.0);
}
