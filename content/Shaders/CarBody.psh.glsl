// Car paint: the lit material under a glossy coat that mirrors the cube map, more strongly at grazing views.
#include "CarSurface.glsl.inc"

void main() {
    CarSurface surface = carSurface();
    float grazing = 1.0 - abs(dot(surface.view, surface.normal));
    float coat = 0.12 + 0.5 * grazing * grazing * grazing;
    oC0 = vec4(mix(surface.lit, surface.sky, coat), diffuse_color.a);
}
