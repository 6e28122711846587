/*
 * Keeps disjoint groups as a forest inside the caller's array, then turns that forest into group
 * numbers. While joining, a negative entry marks a root and holds minus its group size, and other
 * entries lead to a lower index. assignGroups ends this phase by overwriting each entry with a
 * group number, after which the find and union methods no longer apply. Renumbering and sorting by
 * group work on those numbers together with the sizes array.
 */
#include "Common/Base/Algorithm/UnionFind/hkUnionFind.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

namespace {
// Zeroed scratch integers from the calling thread's stack area, given back when the scope ends.
class StackScratch {
public:
    // The memory may be null when the stack area cannot supply it, so get() has to be tested
    // before use.
    explicit StackScratch(int count)
        : m_data(static_cast<int*>(hkThreadMemory::getInstance().allocateStack(count * int(sizeof(int))))) {
        for (int i = 0; m_data && i < count; i++) {
            m_data[i] = 0;
        }
    }
    ~StackScratch() {
        if (m_data) {
            hkThreadMemory::getInstance().deallocateStack(m_data);
        }
    }
    StackScratch(const StackScratch&) = delete;
    StackScratch& operator=(const StackScratch&) = delete;

    int* get() { return m_data; }

private:
    int* m_data;
};
} // namespace

// Holds a reference to the caller's array, which must outlive this object. setSize leaves new
// entries uninitialised, so each one is set to -1, a root with a group of one.
hkUnionFind::hkUnionFind(hkArray<int>& parents, int n) : m_parents(parents), m_count(n) {
    if (parents.setSize(n) != HK_SUCCESS) {
        m_count = parents.getSize();
    }
    for (int i = 0; i < m_count; i++) {
        m_parents[i] = -1;
    }
}

int hkUnionFind::findRootWithPathCompression(int i) {
    int root = i;
    while (m_parents[root] >= 0) {
        root = m_parents[root];
    }
    // The second walk repoints each entry on the path and stops at the root, whose entry is
    // negative. With 3 -> 2 -> 0, both 3 and 2 end up pointing at 0.
    while (m_parents[i] >= 0) {
        const int next = m_parents[i];
        m_parents[i] = root;
        i = next;
    }
    return root;
}

int hkUnionFind::findRoot(int i) const {
    while (m_parents[i] >= 0) {
        i = m_parents[i];
    }
    return i;
}

// Sizes are stored negated, so adding the entries joins them: -2 and -3 give -5. Both arguments
// must be roots and must differ; an equal pair would make the entry its own parent and later
// searches would never end.
void hkUnionFind::unionRoots(int r1, int r2) {
    const int lower = r1 < r2 ? r1 : r2;
    const int higher = r1 < r2 ? r2 : r1;
    m_parents[lower] += m_parents[higher];
    m_parents[higher] = lower;
}

void hkUnionFind::unite(int i, int j) {
    const int ri = findRootWithPathCompression(i);
    const int rj = findRootWithPathCompression(j);
    if (ri != rj) {
        unionRoots(ri, rj);
    }
}

void hkUnionFind::collapseTree() {
    for (int i = 0; i < m_count; i++) {
        const int parent = m_parents[i];
        // Entries whose parent is already a root need no change.
        if (parent >= 0 && m_parents[parent] >= 0) {
            int root = m_parents[parent];
            while (m_parents[root] >= 0) {
                root = m_parents[root];
            }
            m_parents[i] = root;
        }
    }
}

hkResult hkUnionFind::assignGroups(hkArray<int>& sizes) {
    // Flattening first lets the numbering below find each root in one step, without walking
    // through entries that already hold group numbers.
    collapseTree();
    int numGroups = 0;
    for (int i = 0; i < m_count; i++) {
        numGroups += m_parents[i] < 0 ? 1 : 0;
    }
    // Reserving before any root is overwritten keeps the forest usable on failure. Numbers start
    // at 0 whatever sizes already holds, so sizes must come in empty if it is to be indexed by
    // group number later.
    if (sizes.reserve(sizes.getSize() + numGroups) != HK_SUCCESS) {
        return HK_FAILURE;
    }
    int group = 0;
    for (int i = 0; i < m_count; i++) {
        const int entry = m_parents[i];
        // Entries -2, 0, -1 become 0, 0, 1 and append sizes 2 and 1.
        if (entry < 0) {
            sizes.pushBack(-entry);
            m_parents[i] = group++;
        } else {
            // The root has a lower index, so its entry already holds the group number.
            m_parents[i] = m_parents[entry];
        }
    }
    return HK_SUCCESS;
}

int hkUnionFind::moveBiggestGroupToIndexZero(hkArray<int>& sizes) {
    int biggest = 0;
    for (int g = 1; g < sizes.getSize(); g++) {
        if (sizes[g] > sizes[biggest]) {
            biggest = g;
        }
    }
    if (biggest == 0) {
        return 0;
    }
    const int size0 = sizes[0];
    sizes[0] = sizes[biggest];
    sizes[biggest] = size0;
    // Both labels are exchanged in one pass, so an element already relabelled is not switched
    // back.
    for (int i = 0; i < m_count; i++) {
        if (m_parents[i] == 0) {
            m_parents[i] = biggest;
        } else if (m_parents[i] == biggest) {
            m_parents[i] = 0;
        }
    }
    return biggest;
}

hkResult hkUnionFind::reindex(const hkArray<int>& map, int numNewGroups, hkArray<int>& sizes) {
    // Room first, so that nothing changes when memory runs out.
    if (sizes.reserve(numNewGroups) != HK_SUCCESS) {
        return HK_FAILURE;
    }
    StackScratch newSizes(numNewGroups);
    if (!newSizes.get()) {
        return HK_FAILURE;
    }
    for (int i = 0; i < m_count; i++) {
        m_parents[i] = map[m_parents[i]];
    }
    // Sizes are summed in scratch because old groups may share a new number: map 0, 1, 0 with
    // sizes 2, 3, 4 gives 6, 3. A new group that nothing maps to gets size 0.
    for (int g = 0; g < sizes.getSize(); g++) {
        newSizes.get()[map[g]] += sizes[g];
    }
    sizes.setSize(numNewGroups);
    for (int g = 0; g < numNewGroups; g++) {
        sizes[g] = newSizes.get()[g];
    }
    return HK_SUCCESS;
}

hkResult hkUnionFind::sortByGroupId(const hkArray<int>& sizes, hkArray<int>& elements) const {
    if (elements.setSize(m_count) != HK_SUCCESS) {
        return HK_FAILURE;
    }
    StackScratch offsets(sizes.getSize());
    if (!offsets.get()) {
        return HK_FAILURE;
    }
    // A counting sort: sizes 2, 1, 3 give start offsets 0, 2, 3. The sizes must match the group
    // numbers in the entries, or elements would be written to wrong slots.
    int offset = 0;
    for (int g = 0; g < sizes.getSize(); g++) {
        offsets.get()[g] = offset;
        offset += sizes[g];
    }
    for (int j = 0; j < m_count; j++) {
        elements[offsets.get()[m_parents[j]]++] = j;
    }
    return HK_SUCCESS;
}
