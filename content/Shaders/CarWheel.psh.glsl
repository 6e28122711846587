// Tyres and rims: the lit material with a faint reflection of the cube map that only the bright metal shows.
#include "CarSurface.glsl.inc"

void main() {
    CarSurface surface = carSurface();
    float shine = 0.3 * dot(diffuse_color.rgb, vec3(0.3333));
    oC0 = vec4(surface.lit + surface.sky * shine, diffuse_color.a);
}
