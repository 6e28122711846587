#pragma once

#include "Common/Base/Container/Array/hkArray.h"

// Groups elements that are connected pairwise. Each entry of the caller's array is either the index of
// the element's parent (0 or more) or, for a root, minus the size of its group. The root of a group is
// always its lowest element index, which lets assignGroups number the groups in one pass.
class hkUnionFind {
public:
    // Sizes parents to n entries, each element its own group of 1. Should the array fail to grow (the
    // array reports it), the union-find covers the entries it has.
    hkUnionFind(hkArray<int>& parents, int n);

    int findRootWithPathCompression(int i);
    // The root of i's group, leaving the path as it is: for checks that mostly find two elements already joined.
    int findRoot(int i) const;
    // The elements covered: n, or fewer when the array could not grow to n.
    int getNumElements() const { return m_count; }
    // Joins two different roots; the lower index stays the root.
    void unionRoots(int r1, int r2);
    // Joins the groups of two elements.
    void unite(int i, int j);
    // Points every element straight at its root.
    void collapseTree();
    // Replaces every entry by its group number (groups numbered by their lowest element) and appends the
    // group sizes. Fails, with the forest kept, when sizes cannot grow.
    hkResult assignGroups(hkArray<int>& sizes);
    // After assignGroups: swaps the largest group (the first of equals) with group 0 and returns its old number.
    int moveBiggestGroupToIndexZero(hkArray<int>& sizes);
    // After assignGroups: group g becomes map[g] (each below numNewGroups) and sizes holds the sizes of the
    // new groups. Fails, changing nothing, when memory runs out.
    hkResult reindex(const hkArray<int>& map, int numNewGroups, hkArray<int>& sizes);
    // After assignGroups: the element indices grouped by group number, each group in index order.
    hkResult sortByGroupId(const hkArray<int>& sizes, hkArray<int>& elements) const;

private:
    hkArray<int>& m_parents;
    int m_count;
};
