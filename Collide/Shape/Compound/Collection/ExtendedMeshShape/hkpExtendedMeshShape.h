#pragma once
// The collection for large static geometry: indexed triangle meshes that stay in the application's memory
// (triangle subparts) and groups of convex shapes placed by a rigid transform (shape subparts). Vertices and
// indices are never copied; a child asked for by key is built in the caller's buffer (a triangle, or a translate
// or transform wrapper) or is a stored convex shape.
//
// Keys, with b = subpartIndexBits: bit 31 is 0 for a triangle and 1 for a child of a shape subpart; bits 32 - b
// to 30 hold the subpart index within its kind and bits 0 to 31 - b the triangle or child index. A mesh holds at
// most 2^(b - 1) subparts of each kind and 2^(32 - b) triangles or children per subpart; larger subparts are
// refused with a report, so keys never alias.
#include "Collide/Shape/Compound/Collection/hkpShapeCollection.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"

class hkpBvTreeShape;

class hkpExtendedMeshShape : public hkpShapeCollection {
public:
    // Reports what the shape owns, then its members as a collection.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    enum SubpartType : hkUint8 { SUBPART_TRIANGLES = 0, SUBPART_SHAPE = 1 };
    // Any value but 1 reads 16-bit material indices.
    enum MaterialIndexType : hkUint8 {
        MATERIAL_INDICES_INVALID = 0,
        MATERIAL_INDICES_INT8 = 1,
        MATERIAL_INDICES_INT16 = 2
    };
    enum IndexType : hkUint8 { INDICES_INVALID = 0, INDICES_INT8 = 1, INDICES_INT16 = 2, INDICES_INT32 = 3 };

    // What both subpart kinds share: the materials of their triangles or children. A material record begins with
    // its collision filter information.
    struct Subpart {
        explicit Subpart(SubpartType subpartType)
            : type(subpartType), materialIndexType(MATERIAL_INDICES_INT8), materialStriding(0),
              materialIndexBase(nullptr), materialIndexStriding(0), numMaterials(1), materialBase(nullptr),
              userData(0) {}
        // Keeps the loaded fields (no member has an initialiser of its own for that reason).
        explicit Subpart(hkFinishLoadedObjectFlag) {}

        SubpartType type;
        hkUint8 materialIndexType;
        hkInt16 materialStriding; // bytes between two materials
        // One material index per triangle or child, materialIndexStriding bytes apart; null for none.
        const void* materialIndexBase;
        hkUint16 materialIndexStriding;
        hkUint16 numMaterials;
        const void* materialBase;
        hkUint32 userData;
    };

    // An indexed triangle mesh in the caller's buffers, which must outlive the shape.
    struct alignas(16) TrianglesSubpart : Subpart {
        TrianglesSubpart()
            : Subpart(SUBPART_TRIANGLES), numTriangles(0), vertexBase(nullptr), vertexStriding(0), numVertices(0),
              extrusion(hkVector4::getZero()), indexBase(nullptr), indexStriding(0), indexType(INDICES_INVALID),
              flipAlternateTriangles(0), triangleOffset(0) {}
        // Keeps the loaded fields.
        explicit TrianglesSubpart(hkFinishLoadedObjectFlag flag) : Subpart(flag) {}

        int numTriangles;
        // Vertex i is three floats (x, y, z) at vertexBase + i vertexStriding bytes.
        const hkReal* vertexBase;
        int vertexStriding; // bytes
        int numVertices;
        // Every triangle is extruded by it when its squared length is above 0 (m).
        hkVector4 extrusion;
        // Triangle t uses the three indices at indexBase + t indexStriding bytes.
        const void* indexBase;
        int indexStriding; // bytes
        hkUint8 indexType;
        // 1: odd triangles take their second and third index swapped (strip winding).
        hkUint8 flipAlternateTriangles;
        // Index of the first triangle in weldingInfo.
        int triangleOffset;
    };

    // Convex shapes placed by one rigid transform; the subpart holds a reference on each child.
    struct alignas(16) ShapesSubpart : Subpart {
        ShapesSubpart() : Subpart(SUBPART_SHAPE) {}
        // Copies the pointers into an array of its own and references every child.
        ShapesSubpart(const hkpConvexShape* const* children, int numChildren, const hkVector4& offset);
        ShapesSubpart(const hkpConvexShape* const* children, int numChildren, const hkTransform& transform);
        // A copy owns its own pointer array and references.
        ShapesSubpart(const ShapesSubpart& other);
        ShapesSubpart(ShapesSubpart&& other) noexcept;
        ShapesSubpart& operator=(const ShapesSubpart&) = delete;
        // Releases the children and frees the array when the subpart owns them.
        ~ShapesSubpart();

        void getTransform(hkTransform& out) const;

        const hkpConvexShape** childShapes = nullptr;
        int numChildShapes = 0;
        // Some of x, y, z of translation differs from 0 by more than 0.001.
        hkUint8 isTranslated = 0;
        // rotation is not the identity within 0.001.
        hkUint8 isRotated = 0;
        hkUint8 ownsChildShapes = 0;
        hkQuaternion rotation = hkQuaternion::getIdentity();
        hkVector4 translation = hkVector4::getZero(); // (m)

    private:
        void adoptChildren(const hkpConvexShape* const* children, int numChildren);
        void setPlacementFlags();
    };

    // A whole mesh of triangle subparts in one record.
    struct Description {
        hkVector4 scaling = hkVector4(1.0f, 1.0f, 1.0f, 1.0f);
        hkReal triangleRadius = 0.05f; // (m)
        int subpartIndexBits = 12;
        hkUint8 weldingType = hkpTriangleShape::WELDING_TYPE_NONE;
        const hkUint16* weldingInfo = nullptr; // one word per triangle, in subpart order
        int numWeldingInfo = 0;
        const TrianglesSubpart* triangleSubparts = nullptr;
        int numTriangleSubparts = 0;
    };

    // An empty mesh. subpartIndexBits outside 1 to 31 is reported and brought into that range.
    hkpExtendedMeshShape(hkReal triangleRadius, int subpartIndexBits);
    // The triangle subparts of the description with no extrusion, its welding words, scaling and types.
    explicit hkpExtendedMeshShape(const Description& description);
    // For an object placed in memory by the serializer: restores the virtual tables; finishing sets the collection
    // type, gives subparts without a material index type 8-bit indices and keeps a single triangle subpart in the
    // embedded one. Subpart storage of a loaded shape is never freed by it.
    explicit hkpExtendedMeshShape(hkFinishLoadedObjectFlag flag);
    ~hkpExtendedMeshShape() override;
    hkpExtendedMeshShape(const hkpExtendedMeshShape&) = delete;
    hkpExtendedMeshShape& operator=(const hkpExtendedMeshShape&) = delete;

    // Copies the descriptor and grows the cached box. A subpart that breaks the key limits, has no buffers,
    // an unknown index type or an index past its vertices is refused with an Error.
    void addTrianglesSubpart(const TrianglesSubpart& part);
    // Copies the descriptor with an array and references of its own and grows the cached box; returns the new
    // subpart's index, or -1 when the subpart is refused with an Error (key limits, null children).
    int addShapesSubpart(const ShapesSubpart& part);
    // One welding word per triangle, found through the tree that wraps this mesh; afterwards the collection's own
    // welding is disabled and the triangles carry weldType. Failure when some triangle is degenerate or (for
    // one-sided types) some neighbour's winding disagrees.
    hkResult computeWeldingInfo(const hkpBvTreeShape* bvTreeShape, hkUint8 weldType);
    // Applied to every vertex read; the cached box is left as it is until recalcAabbExtents.
    void setScaling(const hkVector4& scale) { scaling = scale; }
    void recalcAabbExtents();
    // The convex radius of every triangle handed out (m); the cached box is recomputed so that it still covers
    // every triangle grown by the new radius.
    void setTriangleRadius(hkReal radius);
    // Sets each triangle subpart's triangleOffset to the number of triangles before it; returns the total.
    int assignTriangleOffsets();

    hkpShapeKey getShapeKey(SubpartType kind, int subpart, int element) const;
    static SubpartType getSubpartType(hkpShapeKey key) { return key >> 31 ? SUBPART_SHAPE : SUBPART_TRIANGLES; }
    int getSubpartIndex(hkpShapeKey key) const {
        return static_cast<int>((key & 0x7FFFFFFFu) >> (32 - subpartIndexBits));
    }
    int getElementIndex(hkpShapeKey key) const { return static_cast<int>(key & (0xFFFFFFFFu >> subpartIndexBits)); }
    // The three scaled vertices of a triangle (w 0), strip winding applied.
    void getTriangleVertices(const TrianglesSubpart& part, int triangle, hkVector4* verticesOut) const;

    // Keys skip degenerate triangles and empty subparts.
    hkpShapeKey getFirstKey() const override;
    hkpShapeKey getNextKey(hkpShapeKey oldKey) const override;
    // The first word of the child's material, or defaultFilterInfo when it has none.
    hkUint32 getCollisionFilterInfo(hkpShapeKey key) const override;
    const hkpShape* getChildShape(hkpShapeKey key, hkpShapeBuffer& buffer) const override;
    // A triangle's box straight from its vertices.
    bool getChildAabb(hkpShapeKey key, hkAabb& out) const override;

    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    // The cached box, transformed.
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;

    // Holds the first triangle subpart, so a mesh with one needs no allocation.
    TrianglesSubpart embeddedTriangleSubpart;
    // The fields below are set by every constructor but the loading one, which keeps the loaded values.
    hkVector4 scaling;
    // The cached local box of all subparts; negative half extents while there are none.
    hkVector4 aabbHalfExtents;
    hkVector4 aabbCentre;
    int subpartIndexBits;
    TrianglesSubpart* triangleSubparts;
    int numTriangleSubparts;
    hkUint8 triangleSubpartsOwned;
    hkUint8 shapeSubpartsOwned;
    ShapesSubpart* shapeSubparts;
    int numShapeSubparts;
    // One welding word per triangle of all triangle subparts, in subpart order; empty unless computed or given.
    hkArray<hkUint16> weldingInfo;
    // Copied into every triangle handed out.
    hkUint8 weldingType;
    // Filter information of children without a material.
    hkUint32 defaultFilterInfo;
    // Convex radius of every triangle handed out (m). Changed through setTriangleRadius, which keeps the cached
    // box in step.
    hkReal triangleRadius;

private:
    int numElements(SubpartType kind, int subpart) const;
    int numSubparts(SubpartType kind) const;
    // The first key at or after (kind, subpart, element) that names a child, skipping past empty subparts.
    hkpShapeKey firstKeyFrom(SubpartType kind, int subpart, int element) const;
    // key itself, or the next key after it when it names a degenerate triangle.
    hkpShapeKey skipDegenerate(hkpShapeKey key) const;
    bool isDegenerate(hkpShapeKey key) const;
    // The limits of the key layout.
    int maxSubparts() const { return 1 << (subpartIndexBits - 1); }
    hkInt64 maxElements() const { return hkInt64(1) << (32 - subpartIndexBits); }
    // Refuses, with a report, a subpart the keys or buffers cannot hold.
    bool acceptsTrianglesSubpart(const TrianglesSubpart& part) const;
    // Appends the record (room made as needed) without touching the cached box; null when no room can be made.
    TrianglesSubpart* appendTrianglesSubpart(const TrianglesSubpart& part);
    void calcTrianglesSubpartAabb(const TrianglesSubpart& part, hkAabb& out) const;
    void calcShapesSubpartAabb(const ShapesSubpart& part, hkAabb& out) const;
    void mergeIntoCachedAabb(const hkAabb& box);
    // The triangle's three indices as stored, before any strip winding.
    void readCorners(const TrianglesSubpart& part, int triangle, hkUint32* corners) const;
};
