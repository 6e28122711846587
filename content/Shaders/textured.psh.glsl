// The texture modulated by the vertex colour.
#constant sampler2D Texture s0

in vec4 colour;
in vec2 texCoord;

void main() {
    oC0 = texture(Texture, texCoord) * colour;
}
