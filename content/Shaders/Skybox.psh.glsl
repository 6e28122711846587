// The cube map in the vertex's direction, modulated by its colour.
#constant samplerCube SkyTexture s0

in vec3 direction;
in vec4 colour;

void main() {
    oC0 = texture(SkyTexture, direction) * colour;
}
