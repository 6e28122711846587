// Water: the surface projected, its world point and frame passed on (x and z of the block along the texture's u
// and v, y its normal), and the light-map coordinates of the world point: its offset from the map's position
// along the map's x and z axes, over the map's x and z scale.
#constant mat4 camera_transform c0
#constant mat4 world_transform c4
#constant vec4 lightmap_pos c8
#constant vec4 lightmap_axis_x c9
#constant vec4 lightmap_axis_z c10
#constant float lightmap_scale_x c11
#constant float lightmap_scale_z c12

out vec3 worldPosition;
out vec3 surfaceNormal;
out vec3 uDirection;
out vec3 vDirection;
out vec2 texCoord;
out vec2 lightMapCoord;

void main() {
    gl_Position = camera_transform * vec4(inPosition.xyz, 1.0);
    worldPosition = (world_transform * vec4(inPosition.xyz, 1.0)).xyz;
    surfaceNormal = (world_transform * vec4(inNormal.xyz, 0.0)).xyz;
    uDirection = (world_transform * vec4(1.0, 0.0, 0.0, 0.0)).xyz;
    vDirection = (world_transform * vec4(0.0, 0.0, 1.0, 0.0)).xyz;
    texCoord = inTexCoord0.xy;
    vec3 offset = worldPosition - lightmap_pos.xyz;
    lightMapCoord = vec2(dot(offset, lightmap_axis_x.xyz) / lightmap_scale_x,
                         dot(offset, lightmap_axis_z.xyz) / lightmap_scale_z);
}
