// Car body and wheels: the position projected, the world point and normal for the per-pixel light and the
// reflection, the direction from the viewer, and the light-map coordinates of the world point (its offset from the
// map's position along the map's x and z axes, over the map's x and z scale).
#constant mat4 camera_transform c0
#constant mat4 world_transform c4
#constant vec4 viewer_position c8
#constant vec4 light_position c9
#constant vec4 lightmap_pos c10
#constant vec4 lightmap_axis_x c11
#constant vec4 lightmap_axis_z c12
#constant float lightmap_scale_x c13
#constant float lightmap_scale_z c14

out vec3 worldNormal;
out vec3 fromViewer;
out vec3 toLight;
out vec2 lightMapCoord;

void main() {
    gl_Position = camera_transform * vec4(inPosition.xyz, 1.0);
    vec3 worldPosition = (world_transform * vec4(inPosition.xyz, 1.0)).xyz;
    worldNormal = (world_transform * vec4(inNormal.xyz, 0.0)).xyz;
    fromViewer = worldPosition - viewer_position.xyz;
    toLight = light_position.xyz - worldPosition;
    vec3 offset = worldPosition - lightmap_pos.xyz;
    lightMapCoord = vec2(dot(offset, lightmap_axis_x.xyz) / lightmap_scale_x,
                         dot(offset, lightmap_axis_z.xyz) / lightmap_scale_z);
}
