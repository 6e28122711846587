// Tyres and rims: the material colour lit by the scene's point light (its diffuse term scaled by the light map)
// and ambient, with a faint reflection of the cube map that only the bright metal shows.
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
    float shine = 0.3 * dot(diffuse_color.rgb, vec3(0.3333));
    oC0 = vec4(lit + sky * shine, diffuse_color.a);
}
