// The interpolated vertex colour.
in vec4 colour;

void main() {
    oC0 = colour;
}
