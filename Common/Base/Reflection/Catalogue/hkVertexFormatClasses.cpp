/*
 * Describes twenty vertex record layouts as static reflection data, so that generic code can walk
 * a vertex by member name and type instead of by its C++ struct. A layout is made of an ordered
 * member table and an hkClass object that points at it and takes the row count from the array
 * itself. The tables sit in an unnamed namespace, so other sources reach the rows only through the
 * class objects. No code runs here, but neither tables nor class objects are const, so a write
 * through one of them is seen by every user of that layout.
 */
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"

namespace {

// Two colour words surround the texture pair: diffuseA comes before u and diffuseB after v, as in
// the other tables that have both. Counting 16 bytes for a vector and 4 for a real, the rows come
// to 16 + 16 + 4 + 4 + 4 + 4 = 48 bytes. Without diffuseB the sum would be 44, which 16-byte
// alignment rounds up to 48 again, so the last row names bytes that would otherwise be padding.
hkClassMember hkxVertexP4N4C1T2Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// There is no colour here: the four reals after the normal are two texture pairs, giving 32 + 16 =
// 48 bytes, the same as hkxVertexP4N4C1T2. Size alone therefore cannot tell layouts apart, and the
// class has to be known along with the data. The T4 of this name covers u0 to v1, while in the
// names with B4 the first T4 matches the tangent row.
hkClassMember hkxVertexP4N4T4Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Three texture pairs between the colours give 32 + 4 + 24 + 4 = 64 bytes. The pairs are numbered
// from 0 and interleaved, so with the rows laid out in order pair n starts at byte 36 + 8n: u2 is
// at 52, v2 at 56, and diffuseB follows at 60.
hkClassMember hkxVertexP4N4C1T6Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The number after T counts reals, not pairs: T10 is the ten rows u0 to v4, which make five pairs.
// The sum is 32 + 4 + 40 + 4 = 80 bytes, with diffuseB in the last four, at byte 76.
hkClassMember hkxVertexP4N4C1T10Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u4", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v4", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Tangent and binormal are full four-component vectors placed right after the normal, which keeps
// the 16-byte members together at the front, so no gap is needed before diffuseA at byte 64. The
// only texture pair is named u and v without a digit, so a lookup of u0 finds nothing in this
// layout. The rows come to 64 + 16 = 80 bytes.
hkClassMember hkxVertexP4N4T4B4C1T2Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// T4 appears twice in the name with different meanings: the first matches the single tangent
// vector, the last the four reals u0 to v1. The rows add up to 64 + 16 = 80 bytes, already a
// multiple of 16, without any colour row.
hkClassMember hkxVertexP4N4T4B4T4Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// From diffuseA on, the rows equal those of hkxVertexP4N4C1T6, but the two extra vectors move them
// 32 bytes further: u0 is at byte 68 here and at 36 there. Code that serves both layouts has to
// find the members by name, not by a fixed position. The total is 64 + 4 + 24 + 4 = 96 bytes.
hkClassMember hkxVertexP4N4T4B4C1T6Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// This is the largest of the layouts without weights and indices: 64 + 4 + 40 + 4 = 112 bytes.
// Pair n starts at byte 68 + 8n, so u4 is at 100, v4 at 104 and diffuseB at 108.
hkClassMember hkxVertexP4N4T4B4C1T10Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u4", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v4", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Weights and indices are one 32-bit word each, so a reader has to split the four parts out
// itself, and a lookup of w0 or i0 finds nothing. The texture pair is two 16-bit integers, and
// nothing in the rows says how they map to real coordinates, so the reader must know the scale.
// One colour word is enough to fill the record: 64 + 12 + 4 = 80 bytes.
hkClassMember hkxVertexP4N4T4B4W4I4C1Q2Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"weights", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"indices", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuse", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"qu", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"qv", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// qu0 and qu1 are the only rows in these tables whose sixth value is 2 and not 0, so keep it when
// copying or reordering rows. Counted as two 16-bit values each, they add 8 bytes and the record
// comes to 64 + 8 + 8 = 80; counted as single values they would give only 76. Unlike in the Q2
// tables, there is no qv member to look up.
hkClassMember hkxVertexP4N4T4B4W4I4Q4Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"weights", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"indices", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"qu0", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 2, 0, 0},
    {"qu1", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 2, 0, 0},
};

// Weights and indices are eight separate bytes here, not two 32-bit words. Both forms take 8
// bytes, but they differ for code that swaps byte order by member type: a word has its bytes
// reversed, single bytes stay where they are. In row order w0 is at 64, i0 at 68, diffuseA at 72,
// u0 at 76 and diffuseB at 92, which makes 96 bytes.
hkClassMember hkxVertexP4N4T4B4W4I4C1T4Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// A third texture pair takes the 8 bytes that the two colours use in hkxVertexP4N4T4B4W4I4C1T4, so
// both layouts come to 96 bytes: 64 + 8 + 24 here. Byte 72 holds the real u0 in this one and the
// colour diffuseA in the other, so reading a record with the wrong class gives plausible sizes but
// wrong values.
hkClassMember hkxVertexP4N4T4B4W4I4T6Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Four texture pairs start at byte 76, after the four vectors, the eight weight and index bytes
// and the first colour. Pair n is at 76 + 8n, so u3 is at 100 and diffuseB at 108, for a total of
// 112 bytes.
hkClassMember hkxVertexP4N4T4B4W4I4C1T8Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The longest table, with 26 rows and 64 + 8 + 4 + 48 + 4 = 128 bytes. Its rows up to v3 match
// hkxVertexP4N4T4B4W4I4C1T8, so those members keep their places; what moves is diffuseB, from byte
// 108 there to 124 here, because it always follows the last pair.
hkClassMember hkxVertexP4N4T4B4W4I4C1T12Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tangent", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"binormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u4", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v4", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u5", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v5", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The last five rows are those of hkxVertexP4N4T4B4W4I4C1Q2, but without tangent and binormal the
// weights word starts at byte 32 and not at 64. The sum is 32 + 12 + 4 = 48 bytes. As in that
// layout, the colour is called plain diffuse, so a lookup of diffuseA fails.
hkClassMember hkxVertexP4N4W4I4C1Q2Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"weights", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"indices", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuse", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"qu", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"qv", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// An index byte can hold 0 to 255, so a vertex can refer to at most 256 different entries of
// whatever the indices select. With only two vectors in front, w0 is at byte 32, i0 at 36,
// diffuseA at 40 and diffuseB at 60, and the record comes to 64 bytes.
hkClassMember hkxVertexP4N4W4I4C1T4Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The only texture pair is named u0 and v0, while the other layouts with a single pair of reals
// call it u and v. Code that looks up texture coordinates by name has to try both spellings. The
// rows add up to 32 + 8 + 8 = 48 bytes with no colour.
hkClassMember hkxVertexP4N4W4I4T2Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The sum of 32 + 8 + 24 = 64 bytes equals that of hkxVertexP4N4W4I4C1T4, but byte 40 is u0 here
// and diffuseA there. With no colour row in the table, code that wants a vertex colour has to cope
// with a failed lookup.
hkClassMember hkxVertexP4N4W4I4T6Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Pair n starts at byte 44 + 8n, after two vectors, eight weight and index bytes and diffuseA: u0
// is at 44, u3 at 68 and diffuseB at 76. The total is 80 bytes, 32 less than the variant with
// tangent and binormal.
hkClassMember hkxVertexP4N4W4I4C1T8Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Six texture pairs run from byte 44 to 91, with u5 at 84 and v5 at 88, and diffuseB closes the
// record at 92, for 32 + 8 + 4 + 48 + 4 = 96 bytes. Any pair added to a table of this shape has to
// go before diffuseB and brings 8 more bytes, so the sum is then no longer a multiple of 16.
hkClassMember hkxVertexP4N4W4I4C1T12Class_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"normal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"w3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i2", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"i3", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseA", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v2", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v3", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u4", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v4", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"u5", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"v5", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"diffuseB", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

} // namespace

// constinit makes the compiler reject this definition unless it can be initialised at compile
// time, so the class can be used from other static initialisers whatever their order. The last
// argument is 1 in exactly those definitions whose table has both diffuseA and diffuseB, and 0 in
// the others; keep that in step when the colour rows of a table change.
constinit hkClass hkxVertexP4N4C1T2Class("hkxVertexP4N4C1T2", nullptr, 0, nullptr, 0, nullptr, 0,
                                         hkxVertexP4N4C1T2Class_Members, HK_COUNT_OF(hkxVertexP4N4C1T2Class_Members),
                                         nullptr, nullptr, 0, 1);
// Six rows, as many as hkxVertexP4N4C1T2 has, but the last argument is 0, as the table has no
// diffuseA and diffuseB.
constinit hkClass hkxVertexP4N4T4Class("hkxVertexP4N4T4", nullptr, 0, nullptr, 0, nullptr, 0,
                                       hkxVertexP4N4T4Class_Members, HK_COUNT_OF(hkxVertexP4N4T4Class_Members), nullptr,
                                       nullptr, 0, 0);
// The count of 10 comes from the array through HK_COUNT_OF, so a row added to or removed from the
// table changes it without an edit here. This works only while the table is visible as an array; a
// pointer to it would have lost its length.
constinit hkClass hkxVertexP4N4C1T6Class("hkxVertexP4N4C1T6", nullptr, 0, nullptr, 0, nullptr, 0,
                                         hkxVertexP4N4C1T6Class_Members, HK_COUNT_OF(hkxVertexP4N4C1T6Class_Members),
                                         nullptr, nullptr, 0, 1);
// The string is the name found at run time, and it lacks the Class ending of the C++ variable. The
// two are independent, so renaming the variable does not change what a lookup by name sees.
constinit hkClass hkxVertexP4N4C1T10Class("hkxVertexP4N4C1T10", nullptr, 0, nullptr, 0, nullptr, 0,
                                          hkxVertexP4N4C1T10Class_Members, HK_COUNT_OF(hkxVertexP4N4C1T10Class_Members),
                                          nullptr, nullptr, 0, 1);
// The class gets the address of the table as an argument, so the table must be defined earlier in
// this source and have static storage. Eight rows are counted here.
constinit hkClass hkxVertexP4N4T4B4C1T2Class("hkxVertexP4N4T4B4C1T2", nullptr, 0, nullptr, 0, nullptr, 0,
                                             hkxVertexP4N4T4B4C1T2Class_Members,
                                             HK_COUNT_OF(hkxVertexP4N4T4B4C1T2Class_Members), nullptr, nullptr, 0, 1);
// This class also has eight members, like hkxVertexP4N4T4B4C1T2, so the count does not tell the
// two apart; only the row names and types do. Without colours, the last argument is 0.
constinit hkClass hkxVertexP4N4T4B4T4Class("hkxVertexP4N4T4B4T4", nullptr, 0, nullptr, 0, nullptr, 0,
                                           hkxVertexP4N4T4B4T4Class_Members,
                                           HK_COUNT_OF(hkxVertexP4N4T4B4T4Class_Members), nullptr, nullptr, 0, 0);
// Twelve rows, two more than hkxVertexP4N4C1T6, for tangent and binormal. The classes share no
// table, so a change to the common rows has to be made in both.
constinit hkClass hkxVertexP4N4T4B4C1T6Class("hkxVertexP4N4T4B4C1T6", nullptr, 0, nullptr, 0, nullptr, 0,
                                             hkxVertexP4N4T4B4C1T6Class_Members,
                                             HK_COUNT_OF(hkxVertexP4N4T4B4C1T6Class_Members), nullptr, nullptr, 0, 1);
// Sixteen rows, with the colours split into diffuseA and diffuseB, hence the 1 at the end.
constinit hkClass hkxVertexP4N4T4B4C1T10Class("hkxVertexP4N4T4B4C1T10", nullptr, 0, nullptr, 0, nullptr, 0,
                                              hkxVertexP4N4T4B4C1T10Class_Members,
                                              HK_COUNT_OF(hkxVertexP4N4T4B4C1T10Class_Members), nullptr, nullptr, 0, 1);
// There is a colour in this layout, yet the last argument is 0: the table has a single diffuse
// row, not the diffuseA and diffuseB pair. A C1 in the name is therefore not enough to choose the
// value.
constinit hkClass hkxVertexP4N4T4B4W4I4C1Q2Class("hkxVertexP4N4T4B4W4I4C1Q2", nullptr, 0, nullptr, 0, nullptr, 0,
                                                 hkxVertexP4N4T4B4W4I4C1Q2Class_Members,
                                                 HK_COUNT_OF(hkxVertexP4N4T4B4W4I4C1Q2Class_Members), nullptr, nullptr,
                                                 0, 0);
// HK_COUNT_OF counts rows, not stored values: it gives 8, with qu0 and qu1 as one row each despite
// the 2 they carry.
constinit hkClass hkxVertexP4N4T4B4W4I4Q4Class("hkxVertexP4N4T4B4W4I4Q4", nullptr, 0, nullptr, 0, nullptr, 0,
                                               hkxVertexP4N4T4B4W4I4Q4Class_Members,
                                               HK_COUNT_OF(hkxVertexP4N4T4B4W4I4Q4Class_Members), nullptr, nullptr, 0,
                                               0);
// Eighteen rows, because each weight and index byte has a row of its own. The packed form in
// hkxVertexP4N4T4B4W4I4C1Q2 needs two rows for the same eight bytes.
constinit hkClass hkxVertexP4N4T4B4W4I4C1T4Class("hkxVertexP4N4T4B4W4I4C1T4", nullptr, 0, nullptr, 0, nullptr, 0,
                                                 hkxVertexP4N4T4B4W4I4C1T4Class_Members,
                                                 HK_COUNT_OF(hkxVertexP4N4T4B4W4I4C1T4Class_Members), nullptr, nullptr,
                                                 0, 1);
// Eighteen rows again, the same number as hkxVertexP4N4T4B4W4I4C1T4: two more reals stand in for
// the two colours. The last argument is what differs besides name and table, 0 here and 1 there.
constinit hkClass hkxVertexP4N4T4B4W4I4T6Class("hkxVertexP4N4T4B4W4I4T6", nullptr, 0, nullptr, 0, nullptr, 0,
                                               hkxVertexP4N4T4B4W4I4T6Class_Members,
                                               HK_COUNT_OF(hkxVertexP4N4T4B4W4I4T6Class_Members), nullptr, nullptr, 0,
                                               0);
// Twenty-two rows. The table contains no TYPE_ARRAY row, nor do the others here, so such a record
// has no dynamic array for hkCleanupOwnedArrays to free.
constinit hkClass hkxVertexP4N4T4B4W4I4C1T8Class("hkxVertexP4N4T4B4W4I4C1T8", nullptr, 0, nullptr, 0, nullptr, 0,
                                                 hkxVertexP4N4T4B4W4I4C1T8Class_Members,
                                                 HK_COUNT_OF(hkxVertexP4N4T4B4W4I4C1T8Class_Members), nullptr, nullptr,
                                                 0, 1);
// Twenty-six rows, the most of any class here, so a fixed buffer sized for one entry per member
// must hold at least that many.
constinit hkClass hkxVertexP4N4T4B4W4I4C1T12Class("hkxVertexP4N4T4B4W4I4C1T12", nullptr, 0, nullptr, 0, nullptr, 0,
                                                  hkxVertexP4N4T4B4W4I4C1T12Class_Members,
                                                  HK_COUNT_OF(hkxVertexP4N4T4B4W4I4C1T12Class_Members), nullptr,
                                                  nullptr, 0, 1);
// Seven rows with a single diffuse, so it ends in 0 like its counterpart with tangent and
// binormal.
constinit hkClass hkxVertexP4N4W4I4C1Q2Class("hkxVertexP4N4W4I4C1Q2", nullptr, 0, nullptr, 0, nullptr, 0,
                                             hkxVertexP4N4W4I4C1Q2Class_Members,
                                             HK_COUNT_OF(hkxVertexP4N4W4I4C1Q2Class_Members), nullptr, nullptr, 0, 0);
// Sixteen rows ending in diffuseB. The same count occurs in hkxVertexP4N4W4I4T6, which has no
// colour and therefore passes 0.
constinit hkClass hkxVertexP4N4W4I4C1T4Class("hkxVertexP4N4W4I4C1T4", nullptr, 0, nullptr, 0, nullptr, 0,
                                             hkxVertexP4N4W4I4C1T4Class_Members,
                                             HK_COUNT_OF(hkxVertexP4N4W4I4C1T4Class_Members), nullptr, nullptr, 0, 1);
// Twelve rows: two vectors, eight bytes and one pair of reals. It passes 0, having no colour rows.
constinit hkClass hkxVertexP4N4W4I4T2Class("hkxVertexP4N4W4I4T2", nullptr, 0, nullptr, 0, nullptr, 0,
                                           hkxVertexP4N4W4I4T2Class_Members,
                                           HK_COUNT_OF(hkxVertexP4N4W4I4T2Class_Members), nullptr, nullptr, 0, 0);
// Sixteen rows, four more than hkxVertexP4N4W4I4T2, for the pairs u1 v1 and u2 v2.
constinit hkClass hkxVertexP4N4W4I4T6Class("hkxVertexP4N4W4I4T6", nullptr, 0, nullptr, 0, nullptr, 0,
                                           hkxVertexP4N4W4I4T6Class_Members,
                                           HK_COUNT_OF(hkxVertexP4N4W4I4T6Class_Members), nullptr, nullptr, 0, 0);
// Twenty rows, four more than hkxVertexP4N4W4I4C1T4, for the pairs u2 v2 and u3 v3 placed ahead of
// diffuseB.
constinit hkClass hkxVertexP4N4W4I4C1T8Class("hkxVertexP4N4W4I4C1T8", nullptr, 0, nullptr, 0, nullptr, 0,
                                             hkxVertexP4N4W4I4C1T8Class_Members,
                                             HK_COUNT_OF(hkxVertexP4N4W4I4C1T8Class_Members), nullptr, nullptr, 0, 1);
// Twenty-four rows, two fewer than hkxVertexP4N4T4B4W4I4C1T12, which adds tangent and binormal.
// Both have the diffuseA and diffuseB pair and so pass 1.
constinit hkClass hkxVertexP4N4W4I4C1T12Class("hkxVertexP4N4W4I4C1T12", nullptr, 0, nullptr, 0, nullptr, 0,
                                              hkxVertexP4N4W4I4C1T12Class_Members,
                                              HK_COUNT_OF(hkxVertexP4N4W4I4C1T12Class_Members), nullptr, nullptr, 0, 1);

