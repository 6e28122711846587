// Terrain: four diffuse layers mixed by the vertex's weights; the first normal map at the layers' tiling and the
// second at the detail tiling, both in the vertex frame (x along u, y along v, z out of the ground); the detail
// map and the second normal map fade in towards the eye within detail_range; a point light whose diffuse term the
// light map scales, and the scene's ambient.
#constant sampler2D tex_diffuse1 s0
#constant sampler2D tex_diffuse2 s1
#constant sampler2D tex_diffuse3 s2
#constant sampler2D tex_diffuse4 s3
#constant sampler2D tex_normal1 s4
#constant sampler2D tex_normal2 s5
#constant sampler2D tex_detail s6
#constant sampler2D tex_lightmap s7
#constant float detail_range c0
#constant vec4 light_color c1
#constant vec4 scene_ambient c2

in vec3 surfaceNormal;
in vec3 uDirection;
in vec3 vDirection;
in vec2 texCoord;
in vec2 detailCoord;
in vec4 layerWeights;
in float eyeDistance;
in vec2 lightMapCoord;
in vec3 toLight;

void main() {
    float fade = detail_range > 0.0 ? clamp(1.0 - eyeDistance / detail_range, 0.0, 1.0) : 0.0;
    vec3 coarse = texture(tex_normal1, texCoord).xyz * 2.0 - 1.0;
    vec3 fine = texture(tex_normal2, detailCoord).xyz * 2.0 - 1.0;
    vec3 mapped = vec3(coarse.xy + fade * fine.xy, coarse.z);
    vec3 n = normalize(mapped.x * uDirection + mapped.y * vDirection + mapped.z * surfaceNormal);
    float diffuse = max(dot(n, normalize(toLight)), 0.0) * texture(tex_lightmap, lightMapCoord).r;
    vec3 albedo = layerWeights.x * texture(tex_diffuse1, texCoord).rgb +
                  layerWeights.y * texture(tex_diffuse2, texCoord).rgb +
                  layerWeights.z * texture(tex_diffuse3, texCoord).rgb +
                  layerWeights.w * texture(tex_diffuse4, texCoord).rgb;
    // The weights have unit length, not unit sum: divided by their sum the layers keep their brightness.
    float weightSum = dot(layerWeights, vec4(1.0));
    albedo /= max(weightSum, 1e-4);
    // The detail map is grey around 0.5: twice its value darkens or brightens the layers near the eye.
    albedo *= mix(1.0, 2.0 * texture(tex_detail, detailCoord).r, fade);
    oC0 = vec4(albedo * (0.35 * scene_ambient.rgb + light_color.rgb * diffuse), 1.0);
}
