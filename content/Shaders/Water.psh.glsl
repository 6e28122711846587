// Water: the normal map, read at the distortion's offset, bends the lookups of the diffuse and normal maps; the
// bent normal reflects the view into the cube map and the light into a highlight. The diffuse part is lit by the
// light map; the reflection and the highlight are not, since they come from the sky. The surface grows more
// opaque towards grazing views: "opacity" seen from straight above, "opacity_spread" the sharpness of the rise.
#constant vec4 camera_position c0
#constant vec4 light_position c1
#constant float diffuse_scale c2
#constant float normal_scale c3
#constant float distortion_scale c4
#constant vec4 diffuse_offset c5
#constant vec4 normal_offset c6
#constant vec4 distortion_offset c7
#constant float diffuse_mix c8
#constant float specular_mix c9
#constant float cube_mix c10
#constant float distortion_strength c11
#constant float specular_exponent c12
#constant float opacity c13
#constant float opacity_spread c14
#constant sampler2D tex_lightmap s0
#constant samplerCube tex_cube s1
#constant sampler2D tex_diffuse s2
#constant sampler2D tex_normal s3

in vec3 worldPosition;
in vec3 surfaceNormal;
in vec3 uDirection;
in vec3 vDirection;
in vec2 texCoord;
in vec2 lightMapCoord;

void main() {
    vec2 bend = (texture(tex_normal, texCoord * distortion_scale + distortion_offset.xy).xy * 2.0 - 1.0) *
                distortion_strength;
    vec3 mapped = texture(tex_normal, texCoord * normal_scale + normal_offset.xy + bend).xyz * 2.0 - 1.0;
    vec3 up = normalize(surfaceNormal);
    vec3 n = normalize(mapped.x * normalize(uDirection) + mapped.y * normalize(vDirection) + mapped.z * up);
    vec3 view = normalize(worldPosition - camera_position.xyz);
    // Seen from below, the surface faces the other way.
    if (dot(view, up) > 0.0) {
        n = -n;
        up = -up;
    }
    vec3 reflected = reflect(view, n);
    vec3 sky = texture(tex_cube, reflected).rgb;
    vec3 toLight = normalize(light_position.xyz - worldPosition);
    float highlight = pow(max(dot(reflected, toLight), 0.0), specular_exponent);
    float light = texture(tex_lightmap, lightMapCoord).r;
    vec3 albedo = texture(tex_diffuse, texCoord * diffuse_scale + diffuse_offset.xy + bend).rgb;
    vec3 colour = albedo * diffuse_mix * light + sky * cube_mix + vec3(highlight * specular_mix);
    float grazing = 1.0 - abs(dot(view, up));
    float alpha = clamp(opacity + (1.0 - opacity) * pow(grazing, opacity_spread), 0.0, 1.0);
    oC0 = vec4(colour, alpha);
}
