// Insertion and removal of many objects at once: one sort and merge over the axes instead of one pass per object.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"

#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepScratch.h"

#include "Common/Base/Algorithm/Sort/hkRadixSort.h"
#include "Common/Base/System/Error/hkError.h"

namespace {
constexpr int BATCH_SWEEP_FULL_ID = 0x3A5E0F17;
constexpr int BATCH_MARKER_APPEND = 0;
constexpr int BATCH_MARKER_IGNORE = 1;

// Copies the given nodes sorted by x minimum position, ended by an entry whose x minimum is 0xFFFF; false, with
// nothing copied, when the sort's arrays cannot grow to the count.
bool batchSortedList(const hkArray<hkp3AxisSweep::SweepNode>& nodes, const hkArray<int>& indices,
                     hkArray<hkp3AxisSweep::ListEntry>& out, hkArray<hkRadixSortItem32>& items,
                     hkArray<hkRadixSortItem32>& scratch) {
    const int n = indices.getSize();
    if (items.setSize(n) != HK_SUCCESS || scratch.setSize(n) != HK_SUCCESS || out.setSize(n + 1) != HK_SUCCESS)
        return false;
    for (int i = 0; i < n; ++i)
        items[i] = {nodes[indices[i]].minX, hkUint32(indices[i])};
    hkRadixSort32(items.begin(), n, scratch.begin());
    for (int i = 0; i < n; ++i)
        out[i] = {nodes[int(items[i].value)], int(items[i].value)};
    out[n].node = hkp3AxisSweep::SweepNode{};
    out[n].node.minX = 0xFFFF;
    out[n].index = -1;
    return true;
}

bool batchOverlapYZ(const hkp3AxisSweep::SweepNode& a, const hkp3AxisSweep::SweepNode& b) {
    return (((b.yzMax() - a.yzMin()) | (a.yzMax() - b.yzMin())) & 0x80008000u) == 0;
}
} // namespace

void hkp3AxisSweep::collideNewAgainstNew(const ListEntry* list, hkArray<hkpBroadPhasePair>& pairs) const {
    for (const ListEntry* a = list; a->node.minX != 0xFFFF; ++a)
        for (const ListEntry* b = a + 1; b->node.minX < a->node.maxX; ++b)
            if (!b->node.isMarker() && batchOverlapYZ(a->node, b->node))
                pairs.pushBack({a->node.handle(), b->node.handle()});
}

void hkp3AxisSweep::markerMeets(int markerNode, int node, int markerMode) {
    SweepMarker& marker = markers[nodes[markerNode].markerIndex()];
    hkArray<hkUint16>& overlaps = marker.overlaps;
    if (markerMode == BATCH_MARKER_APPEND) {
        enterMarker(marker, node);
    } else if (markerMode != BATCH_MARKER_IGNORE) {
        for (int i = 0; i < overlaps.getSize(); ++i)
            if (overlaps[i] == node) {
                overlaps.removeAt(i);
                break;
            }
    }
}

void hkp3AxisSweep::collideNewAgainstOld(const ListEntry* fresh, const ListEntry* old, int markerMode,
                                         hkArray<hkpBroadPhasePair>& pairs) {
    while (fresh->node.minX != 0xFFFF && old->node.minX != 0xFFFF) {
        const bool takeFresh = fresh->node.minX < old->node.minX;
        const ListEntry* taken = takeFresh ? fresh : old;
        for (const ListEntry* s = takeFresh ? old : fresh; s->node.minX < taken->node.maxX; ++s) {
            if (!batchOverlapYZ(taken->node, s->node))
                continue;
            const ListEntry* f = takeFresh ? taken : s;
            const ListEntry* o = takeFresh ? s : taken;
            if (o->node.isMarker())
                markerMeets(o->index, f->index, markerMode);
            else
                pairs.pushBack({f->node.handle(), o->node.handle()});
        }
        if (takeFresh)
            ++fresh;
        else
            ++old;
    }
}

void hkp3AxisSweep::addObjectBatch(const hkArray<hkpBroadPhaseHandle*>& objects, const hkArray<hkAabb>& aabbs,
                                   hkArray<hkpBroadPhasePair>& newPairs) {
    const int n = objects.getSize();
    if (n < 1)
        return;
    const int oldCount = nodes.getSize();
    if (oldCount + n > MAX_NODES) {
        hkErrorMessage(hkError::MESSAGE_ERROR, BATCH_SWEEP_FULL_ID,
                       "The broad phase would pass its maximum of 16383 nodes; the batch is not added.", __FILE__,
                       __LINE__);
        for (int i = 0; i < n; ++i)
            objects[i]->id = 0;
        return;
    }
    hkArray<SweepEndpoint> fresh[3];
    // The union is taken over the quantised boxes: a float union loses the boxes before one that is not a number.
    hkUint16 unionLo[3] = {0xFFFF, 0xFFFF, 0xFFFF}, unionHi[3] = {0, 0, 0};
    // All the batch grows and sorts, before anything changes; refused, the objects go in one by one.
    hkArray<hkRadixSortItem32> items, scratch;
    bool room = nodes.reserve(oldCount + n) == HK_SUCCESS && items.setSize(2 * n) == HK_SUCCESS &&
                scratch.setSize(2 * n) == HK_SUCCESS;
    for (int k = 0; k < 3 && room; ++k)
        room = fresh[k].setSize(2 * n) == HK_SUCCESS && axes[k].reserve(axes[k].getSize() + 2 * n) == HK_SUCCESS;
    if (!room) {
        for (int i = 0; i < n; ++i) {
            hkUint16 lo[3], hi[3];
            quantize(aabbs[i], lo, hi);
            addQuantized16(objects[i], lo, hi, newPairs);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        hkUint16 lo[3], hi[3];
        quantize(aabbs[i], lo, hi);
        const hkUint32 index = hkUint32(oldCount + i);
        for (int k = 0; k < 3; ++k) {
            fresh[k][2 * i] = makeEndpoint(lo[k], index);
            fresh[k][2 * i + 1] = makeEndpoint(hi[k], index);
            unionLo[k] = lo[k] < unionLo[k] ? lo[k] : unionLo[k];
            unionHi[k] = hi[k] > unionHi[k] ? hi[k] : unionHi[k];
        }
    }
    repairMarkerLists();
    // Markers are candidates too, so that the new objects enter the lists of the markers they cover.
    hkArray<int> candidates;
    // Without them the pairs of the batch are found by the recovery from the recorded shortage.
    bool pairsFound = collectBoxCandidates(unionLo, unionHi, candidates);

    nodes.setSize(oldCount + n);
    for (int i = 0; i < n; ++i) {
        nodes[oldCount + i] = SweepNode{};
        nodes[oldCount + i].owner = reinterpret_cast<hkUlong>(objects[i]);
        objects[i]->id = hkUint32(oldCount + i);
    }
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 2 * n; ++i)
            items[i] = {(fresh[k][i] & 0xFFFF) << 16 | fresh[k][i] >> 16, fresh[k][i]};
        hkRadixSort32(items.begin(), 2 * n, scratch.begin());

        hkArray<SweepEndpoint>& e = axes[k];
        const int oldSize = e.getSize();
        e.setSize(oldSize + 2 * n);
        int out = oldSize + 2 * n - 1;
        e[out] = e[oldSize - 1]; // the end sentinel stays last
        setEndpointPosition(k, out);
        --out;
        int i = oldSize - 2;
        // New nodes have the highest indices, so on equal values a new endpoint sorts above an old one.
        for (int j = 2 * n - 1; j >= 0; --out) {
            if (valueOf(e[i]) > valueOf(items[j].value)) {
                e[out] = e[i--];
            } else {
                e[out] = items[j--].value;
            }
            setEndpointPosition(k, out);
        }
    }
    for (int m = 0; m < numMarkers; ++m) {
        nodes[markers[m].nodeIndex].maxY = hkUint16(nodes[markers[m].nodeIndex].maxY + 2 * n);
        nodes[markers[m].nodeIndex].maxZ = hkUint16(nodes[markers[m].nodeIndex].maxZ + 2 * n);
    }

    index.reserve(nodes.getSize());
    index.markRenumbered();
    hkArray<int> added;
    pairsFound = pairsFound && added.setSize(n) == HK_SUCCESS;
    for (int i = 0; pairsFound && i < n; ++i)
        added[i] = oldCount + i;
    hkArray<ListEntry> freshList, oldList;
    if (!pairsFound || !batchSortedList(nodes, added, freshList, items, scratch) ||
        !batchSortedList(nodes, candidates, oldList, items, scratch)) {
        // The pairs wait for the recovery; the markers' lists cannot.
        for (int i = 0; i < n; ++i)
            enterContainedMarkers(oldCount + i);
        return hkp3AxisSweepScratchRefused("addObjectBatch");
    }
    collideNewAgainstNew(freshList.begin(), newPairs);
    collideNewAgainstOld(freshList.begin(), oldList.begin(), BATCH_MARKER_APPEND, newPairs);
}

void hkp3AxisSweep::removeObjectBatch(const hkArray<hkpBroadPhaseHandle*>& objects,
                                      hkArray<hkpBroadPhasePair>& lostPairs) {
    // All the removal needs, before anything changes: a pair it failed to report would keep an agent of a removed
    // object. Refused, the objects go one by one, which needs no memory of its own.
    const int count = nodes.getSize();
    hkArray<int> removedIndices, table, moved, candidates;
    hkArray<hkRadixSortItem32> items, scratch;
    hkArray<ListEntry> removedList, candidateList;
    if (removedIndices.reserve(objects.getSize()) != HK_SUCCESS || table.setSize(count) != HK_SUCCESS ||
        moved.reserve(count) != HK_SUCCESS || candidates.reserve(count) != HK_SUCCESS ||
        items.reserve(count) != HK_SUCCESS || scratch.reserve(count) != HK_SUCCESS ||
        removedList.reserve(count + 1) != HK_SUCCESS || candidateList.reserve(count + 1) != HK_SUCCESS) {
        for (hkpBroadPhaseHandle* object : objects)
            removeObject(object, lostPairs);
        return;
    }
    int lowest[3] = {0xFFFF, 0xFFFF, 0xFFFF}, highest[3] = {0, 0, 0};
    for (int i = 0; i < objects.getSize(); ++i) {
        const int id = int(objects[i]->id);
        if (id == 0)
            continue;
        // From here the handle reads as not inserted, so a second listing of it is passed over.
        objects[i]->id = 0;
        removedIndices.pushBack(id);
        for (int k = 0; k < 3; ++k) {
            lowest[k] = lowest[k] < nodes[id].position(k, 0) ? lowest[k] : nodes[id].position(k, 0);
            highest[k] = highest[k] > nodes[id].position(k, 1) ? highest[k] : nodes[id].position(k, 1);
        }
    }
    const int n = removedIndices.getSize();
    if (n == 0)
        return;
    batchSortedList(nodes, removedIndices, removedList, items, scratch);
    // The removed nodes are known by this owner from here on; their handles leave with id 0.
    constexpr hkUlong REMOVED_TAG = ~hkUlong(0);
    for (int i = 0; i < n; ++i) {
        nodes[removedIndices[i]].handle()->id = 0;
        nodes[removedIndices[i]].owner = REMOVED_TAG;
    }

    for (int i = 0; i < count; ++i)
        table[i] = i;
    int last = count - 1;
    for (int i = 1; i <= last;) {
        if (nodes[last].owner == REMOVED_TAG) {
            table[last] = -1;
            --last;
            continue;
        }
        if (nodes[i].owner == REMOVED_TAG) {
            nodes[i] = nodes[last];
            table[last] = i;
            table[i] = -1;
            --last;
            moved.pushBack(i);
            if (nodes[i].isMarker())
                markers[nodes[i].markerIndex()].nodeIndex = hkUint16(i);
            else
                nodes[i].handle()->id = hkUint32(i);
        }
        const SweepNode& kept = nodes[i];
        bool near = !kept.isMarker();
        for (int k = 0; k < 3 && near; ++k)
            near = kept.position(k, 1) >= lowest[k] && kept.position(k, 0) <= highest[k];
        if (near)
            candidates.pushBack(i);
        ++i;
    }
    nodes.setSize(last + 1);
    batchSortedList(nodes, candidates, candidateList, items, scratch);
    collideNewAgainstNew(removedList.begin(), lostPairs);
    collideNewAgainstOld(removedList.begin(), candidateList.begin(), BATCH_MARKER_IGNORE, lostPairs);

    for (int k = 0; k < 3; ++k) {
        hkArray<SweepEndpoint>& e = axes[k];
        int out = 0;
        for (int p = 0; p < e.getSize(); ++p) {
            const int to = table[nodeOf(e[p])];
            if (to < 0)
                continue;
            e[out] = makeEndpoint(valueOf(e[p]), hkUint32(to));
            setEndpointPosition(k, out);
            ++out;
        }
        e.setSize(out);
    }
    for (int m = 0; m < numMarkers; ++m) {
        SweepNode& mn = nodes[markers[m].nodeIndex];
        mn.maxY = hkUint16(mn.maxY - 2 * n);
        mn.maxZ = hkUint16(mn.maxZ - 2 * n);
        hkArray<hkUint16>& overlaps = markers[m].overlaps;
        int out = 0;
        for (int j = 0; j < overlaps.getSize(); ++j)
            if (listedNodeExists(overlaps[j], count) && table[overlaps[j]] >= 0)
                overlaps[out++] = hkUint16(table[overlaps[j]]);
        overlaps.setSize(out);
    }
    for (int i = 0; i < moved.getSize(); ++i)
        sortTiesAfterRenumber(moved[i]);
    index.markRenumbered();
}
