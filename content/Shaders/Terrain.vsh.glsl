// Terrain: the position projected, the lighting frame, the layer and detail texture coordinates, the layer
// weights, the distance from the eye for the detail fade, and the light-map coordinates of the world point (its
// offset from the map's position along the map's x and z axes, over the map's x and z scale).
#constant mat4 camera_transform c0
#constant vec4 light_position c4
#constant float detail_scale c5
#constant vec4 lightmap_pos c6
#constant vec4 lightmap_axis_x c7
#constant vec4 lightmap_axis_z c8
#constant float lightmap_scale_x c9
#constant float lightmap_scale_z c10

out vec3 surfaceNormal;
out vec3 uDirection;
out vec3 vDirection;
out vec2 texCoord;
out vec2 detailCoord;
out vec4 layerWeights;
out float eyeDistance;
out vec2 lightMapCoord;
out vec3 toLight;

void main() {
    gl_Position = camera_transform * vec4(inPosition.xyz, 1.0);
    // The terrain vertex carries the surface normal as TANGENT, u as NORMAL and v as BINORMAL.
    surfaceNormal = inTangent.xyz;
    uDirection = inNormal.xyz;
    vDirection = inBinormal.xyz;
    texCoord = inTexCoord0.xy;
    detailCoord = inTexCoord0.xy * detail_scale;
    layerWeights = inColor0;
    // With a perspective projection w is the distance in front of the eye.
    eyeDistance = gl_Position.w;
    vec3 offset = inPosition.xyz - lightmap_pos.xyz;
    lightMapCoord = vec2(dot(offset, lightmap_axis_x.xyz) / lightmap_scale_x,
                         dot(offset, lightmap_axis_z.xyz) / lightmap_scale_z);
    toLight = light_position.xyz - inPosition.xyz;
}
