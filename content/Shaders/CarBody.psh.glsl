// Car paint: the material colour lit by the scene's point light (its diffuse term scaled by the light map) and
// ambient, under a glossy coat that mirrors the cube map, more strongly at grazing views.
#constant samplerCube tex_cube s0
#constant sampler2D tex_lightmap s1
#constant vec4 diffuse_color c0
#constant vec4 light_color c1
#constant vec4 scene_ambient c2

in vec3 worldNormal;
in vec3 fromViewer;
in vec3 toLight;
in vec2 lightMapCoord;

void main() {
    vec3 n = normalize(worldNormal);
    vec3 view = normalize(fromViewer);
    float diffuse = max(dot(n, normalize(toLight)), 0.0) * texture(tex_lightmap, lightMapCoord).r;
    vec3 lit = diffuse_color.rgb * (scene_ambient.rgb + light_color.rgb * diffuse);
    vec3 sky = texture(tex_cube, reflect(view, n)).rgb;
    float grazing = 1.0 - abs(dot(view, n));
    float coat = 0.12 + 0.5 * grazing * grazing * grazing;
    oC0 = vec4(mix(lit, sky, coat), diffuse_color.a);
}
