// Mesh welding finds each triangle's neighbours through the tree's box query: through a MOPP tree it must compute
// the same welding words as through a tree that tests every triangle.
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/BruteForceBvTree.h"
#include "support/MoppTestContext.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"

#include <set>
#include <vector>

namespace {

class MoppWeldingTest : public MoppTestContext {};

TEST_F(MoppWeldingTest, WeldingThroughAMoppTreeEqualsWeldingThroughEveryTriangle) {
    // 1,000 quads of random height: 2,000 triangles with folds in every direction.
    const TestMesh grid = TestMesh::grid(50, 20, 0.0f, 31);
    const hkUint8 weldType = hkpTriangleShape::WELDING_TYPE_TWO_SIDED;
    auto* throughMopp = new hkpExtendedMeshShape(0.05f, 12);
    auto* throughAll = new hkpExtendedMeshShape(0.05f, 12);
    throughMopp->addTrianglesSubpart(grid.subpart());
    throughAll->addTrianglesSubpart(grid.subpart());
    hkpMoppBuildSettings settings;
    hkpInitMoppBuildSettings(settings);
    hkpMoppCode* code = hkpBuildMoppCode(throughMopp->getContainer(), settings);
    auto* mopp = new hkpMoppBvTreeShape(throughMopp, code);
    auto* all = new BruteForceBvTree(throughAll);

    EXPECT_EQ(throughMopp->computeWeldingInfo(mopp, weldType), throughAll->computeWeldingInfo(all, weldType));
    ASSERT_EQ(throughMopp->weldingInfo.getSize(), 2000);
    ASSERT_EQ(throughAll->weldingInfo.getSize(), 2000);
    std::set<hkUint16> distinct;
    for (int t = 0; t < 2000; t++) {
        EXPECT_EQ(throughMopp->weldingInfo[t], throughAll->weldingInfo[t]) << "triangle " << t;
        distinct.insert(throughAll->weldingInfo[t]);
    }
    EXPECT_GT(distinct.size(), 100u) << "the fixture's folds give many different words";

    all->removeReference();
    mopp->removeReference();
    code->removeReference();
    throughAll->removeReference();
    throughMopp->removeReference();
}

} // namespace
