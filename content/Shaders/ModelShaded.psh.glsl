// An untextured model subset: the material colour lit by the scene's point light and ambient, the light's
// direction taken from the model's origin as for textured subsets.
#constant vec4 LightPosition c0
#constant vec4 LightColor c1
#constant vec4 DiffuseColor c2
#constant vec4 SceneAmbient c3

in vec3 modelPosition;
in vec3 modelNormal;
in vec2 texCoord;

void main() {
    vec3 n = normalize(modelNormal);
    float lit = max(dot(n, normalize(LightPosition.xyz)), 0.0);
    oC0 = vec4(DiffuseColor.rgb * (SceneAmbient.rgb + LightColor.rgb * lit), DiffuseColor.a);
}
