// Road and rail: the position projected, the lighting frame and texture coordinates passed on, and the light-map
// coordinates of the world point: its offset from the map's position along the map's x and z axes, over the
// map's x and z scale.
#constant mat4 camera_transform c0
#constant vec4 light_position c4
#constant vec4 light_map_pos c5
#constant vec4 light_map_axis_x c6
#constant vec4 light_map_axis_z c7
#constant float light_map_scale_x c8
#constant float light_map_scale_z c9

out vec3 worldPosition;
out vec3 surfaceNormal;
out vec3 uDirection;
out vec3 vDirection;
out vec2 texCoord;
out vec2 lightMapCoord;
out vec3 toLight;

void main() {
    gl_Position = camera_transform * vec4(inPosition.xyz, 1.0);
    worldPosition = inPosition.xyz;
    // The track vertex carries the surface normal as TANGENT, u as NORMAL and v as BINORMAL.
    surfaceNormal = inTangent.xyz;
    uDirection = inNormal.xyz;
    vDirection = inBinormal.xyz;
    texCoord = inTexCoord0.xy;
    vec3 offset = inPosition.xyz - light_map_pos.xyz;
    lightMapCoord = vec2(dot(offset, light_map_axis_x.xyz) / light_map_scale_x,
                         dot(offset, light_map_axis_z.xyz) / light_map_scale_z);
    toLight = light_position.xyz - inPosition.xyz;
}
