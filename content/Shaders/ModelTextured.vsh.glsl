// Models: the position projected; the model-space position, normal and texture coordinate passed on for the
// per-pixel light.
#constant mat4 Transform c0

out vec3 modelPosition;
out vec3 modelNormal;
out vec2 texCoord;

void main() {
    gl_Position = Transform * vec4(inPosition.xyz, 1.0);
    modelPosition = inPosition.xyz;
    modelNormal = inNormal.xyz;
    texCoord = inTexCoord0.xy;
}
