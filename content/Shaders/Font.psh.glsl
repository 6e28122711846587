// Glyphs: the style's colour, covered as much as the glyph texture's alpha says.
#constant sampler2D Texture s0

in vec4 colour;
in vec2 texCoord;

void main() {
    oC0 = vec4(colour.rgb, colour.a * texture(Texture, texCoord).a);
}
