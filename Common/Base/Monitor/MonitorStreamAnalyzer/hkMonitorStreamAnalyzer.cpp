/*
 * Packs the captured frames of all threads into one fixed buffer and prints text reports from the
 * timer trees rebuilt out of it. captureFrameDetails appends a frame's bytes and files its offsets
 * under its thread, and reset rewinds the buffer. writeStatisticsDetails turns the frames into
 * trees, adds them into one sum, and passes both to the print helpers. The trees sit in a flat
 * array at frame * getNumThreads() + thread, where auxiliary units come after the threads and
 * thread 0 sets the number of frames. An array filled by buildFrameTrees owns its trees until
 * freeTrees deletes them.
 */
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamAnalyzer.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Io/OStream/hkOStream.h"
#include "Common/Base/System/Version/hkVersionString.h"

#include <algorithm>
#include <cstring>
#include <new>

using Node = hkMonitorStreamAnalyzer::Node;

namespace {

const char* const STARS = "*********************************\n";
constexpr int OVERVIEW_COLUMNS = 20;
constexpr int OVERVIEW_MAX_COLUMNS = 39;
constexpr float OVERVIEW_DEFAULT_REFERENCE = 1000.0f;

// Slots that hold timings or values anywhere in the tree.
hkUint32 usedSlots(const Node* node) {
    // Bit i stands for value slot i. A slot counts as used when it has calls, so a timer that ran
    // for zero time still gets its column.
    hkUint32 mask = 0;
    for (int i = 0; i < Node::NUM_VALUES; ++i)
        if (node->m_count[i])
            mask |= 1u << i;
    for (const Node* child : node->m_children)
        mask |= usedSlots(child);
    return mask;
}

// An empty mask gives slot 0, so the result can index m_value and m_count without a check.
int firstSlot(hkUint32 mask) {
    for (int i = 0; i < Node::NUM_VALUES; ++i)
        if (mask & (1u << i))
            return i;
    return 0;
}

// One line per node below root, a tab per depth; values are divided by the number of frames summed.
void printTree(hkOstream& out, const Node* node, int depth, hkUint32 slots, int numFrames) {
    for (int i = 0; i < depth; ++i)
        out << '\t';
    // The call count comes from the lowest used slot and is shown only when the node ran more than
    // once per frame on average. For example, 7 calls over 3 frames print as 2.3, while 3 calls
    // over 3 frames leave the place blank.
    const int count = node->m_count[firstSlot(slots)];
    if (count <= numFrames)
        out.printf("%-12s    ", node->m_name);
    else if (numFrames == 1)
        out.printf("%-12s(%i) ", node->m_name, count);
    else
        out.printf("%-12s(%4.1f) ", node->m_name, double(count) / numFrames);
    bool first = true;
    for (int i = 0; i < Node::NUM_VALUES; ++i) {
        // The mask comes from the whole tree, not from this node, so that each line prints the
        // same columns even where a node has no value in one of them.
        if (!(slots & (1u << i)))
            continue;
        if (!first)
            out << ": ";
        out.printf("%4.3f", double(node->m_value[i]) / numFrames);
        first = false;
    }
    out << "\n";
    for (const Node* child : node->m_children)
        printTree(out, child, depth + 1, slots, numFrames);
}

void printChildren(hkOstream& out, const Node* root, int numFrames) {
    // The root is not printed itself: its children start at depth 0. When nothing was counted,
    // slot 0 is forced on so that the lines still carry a number.
    hkUint32 slots = usedSlots(root);
    if (!slots)
        slots = 1;
    for (const Node* child : root->m_children)
        printTree(out, child, 0, slots, numFrames);
}

// The time of a frame in the overview: the named timer's, else the sum of the top-level timers.
float overviewTime(const Node* root, const char* timerName, int slot, bool* found) {
    // The search covers only the direct children of root, so a timer nested deeper counts as not
    // found and the sum is used instead. Directories and single values are left out of that sum,
    // because only timers hold durations of their own.
    if (timerName)
        if (const Node* named = hkMonitorStreamAnalyzer::findChildByName(root, timerName)) {
            *found = true;
            return named->m_value[slot];
        }
    *found = false;
    float total = 0;
    for (const Node* child : root->m_children)
        if (child->m_type == Node::NODE_TYPE_TIMER)
            total += child->m_value[slot];
    return total;
}

// The node of thread's tree at the same path of names as unionNode in the union tree.
const Node* findByPath(const Node* threadRoot, const Node* unionNode) {
    // The recursion climbs to the union root, which has no parent and matches threadRoot whatever
    // the two are called, then looks up one name per level on the way back. A name missing at one
    // level makes the whole result null, as does a thread without a tree.
    if (!threadRoot || !unionNode->m_parent)
        return threadRoot;
    const Node* parent = findByPath(threadRoot, unionNode->m_parent);
    return parent ? hkMonitorStreamAnalyzer::findChildByName(parent, unionNode->m_name) : nullptr;
}

} // namespace

hkMonitorStreamAnalyzer::hkMonitorStreamAnalyzer(int captureBufferSize, int numThreads, int numSpus)
    : m_captureBufferSize(std::max(captureBufferSize, 0)), m_numThreads(std::max(numThreads, 1)),
      m_numSpus(std::max(numSpus, 0)) {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    m_captureBuffer = static_cast<char*>(memory.allocateWithHeader(m_captureBufferSize, HK_MEMORY_CLASS_MONITOR));
    // With a size of 0 after a failed allocation, captureFrameDetails refuses every frame that has
    // bytes instead of writing through null.
    if (!m_captureBuffer)
        m_captureBufferSize = 0;
    const int n = getNumThreads();
    m_frameInfos = static_cast<hkArray<hkMonitorStreamFrameInfo>*>(
        memory.allocateWithHeader(n * int(sizeof(hkArray<hkMonitorStreamFrameInfo>)), HK_MEMORY_CLASS_MONITOR));
    // The allocator returns raw memory, so each array is constructed in place here and the
    // destructor has to destroy each one by hand before giving the memory back.
    for (int i = 0; i < n; ++i)
        new (&m_frameInfos[i]) hkArray<hkMonitorStreamFrameInfo>();
}

hkMonitorStreamAnalyzer::~hkMonitorStreamAnalyzer() {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    for (int i = 0; i < getNumThreads(); ++i)
        m_frameInfos[i].~hkArray();
    memory.deallocateWithHeader(m_frameInfos);
    if (m_captureBuffer)
        memory.deallocateWithHeader(m_captureBuffer);
}

bool hkMonitorStreamAnalyzer::captureFrameDetails(const char* frameStart, const char* frameEnd,
                                                  const hkMonitorStreamFrameInfo& info) {
    const long long nbytes = frameEnd - frameStart;
    // All checks come before the first change, so a refused frame leaves the buffer and the frame
    // lists as they were. The size is held in 64 bits so that a huge pointer difference is not cut
    // down to a small int that would pass.
    if (info.threadId < 0 || info.threadId >= getNumThreads() || nbytes < 0 ||
        nbytes > m_captureBufferSize - m_captureBufferUsed)
        return false;
    hkMonitorStreamFrameInfo copy = info;
    // The caller's offsets are ignored and replaced by the place in this buffer. With 100 bytes
    // used, a frame of 40 bytes gets start 100 and end 140, and the next one starts at 140. The
    // heading is copied as a pointer only, so its text must outlive the captured frames.
    copy.frameStreamStart = m_captureBufferUsed;
    copy.frameStreamEnd = m_captureBufferUsed + static_cast<int>(nbytes);
    std::memcpy(m_captureBuffer + m_captureBufferUsed, frameStart, static_cast<size_t>(nbytes));
    m_captureBufferUsed = copy.frameStreamEnd;
    m_frameInfos[info.threadId].pushBack(copy);
    return true;
}

void hkMonitorStreamAnalyzer::reset() {
    // The buffer stays allocated and its bytes are not cleared. The frame lists must be emptied
    // along with it, since their offsets would otherwise point at bytes that later captures
    // overwrite.
    m_captureBufferUsed = 0;
    for (int i = 0; i < getNumThreads(); ++i)
        m_frameInfos[i].clear();
}

void hkMonitorStreamAnalyzer::buildFrameTrees(hkArray<Node*>& trees, bool reuseNodes) const {
    const int numThreads = getNumThreads();
    // Thread 0 decides how many frames are built: further frames of other threads are left out,
    // and threads with fewer get null. With 2 threads, frame 3 of thread 1 is at index 3 * 2 + 1 =
    // 7.
    const int numFrames = getNumFrames(0);
    trees.setSize(numFrames * numThreads);
    for (int f = 0; f < numFrames; ++f)
        for (int t = 0; t < numThreads; ++t)
            trees[f * numThreads + t] =
                f < getNumFrames(t) ? makeStatisticsTreeForSingleFrame(m_captureBuffer, m_frameInfos[t][f], reuseNodes)
                                    : nullptr;
}

void hkMonitorStreamAnalyzer::freeTrees(hkArray<Node*>& trees) {
    for (Node* tree : trees)
        delete tree;
    trees.clear();
}

void hkMonitorStreamAnalyzer::writeStatisticsDetails(hkOstream& out, int reportLevel, const char* overviewTimerName) {
    out.printf("Physics version: %s\n", hkVersionString);
    const int numThreads = getNumThreads();
    const int numFrames = getNumFrames(0);
    if (numFrames == 0)
        return;

    hkArray<Node*> trees;
    // Repeated timers are merged here, which gives one line per name in the totals and summaries.
    // The detail section builds its own trees without merging.
    buildFrameTrees(trees, true);
    // This root lives on the stack, and its destructor frees the nodes that addTrees created below
    // it. The trees added to it stay owned by the array.
    Node sum(nullptr, "Sum", Node::NODE_TYPE_TIMER);
    for (Node* tree : trees)
        if (tree)
            addTrees(&sum, tree);
    // The overview and the summary tables show a single value per timer, so both use the lowest
    // slot that has calls in some frame.
    const int slot = firstSlot(usedSlots(&sum));

    if (reportLevel & REPORT_TOTAL) {
        out << "\n\n" << STARS << "********** Total Times    *******\n" << STARS << "Timers are added together\n";
        printChildren(out, &sum, numFrames);
    }

    if (reportLevel & REPORT_PERFRAME_TIME) {
        out << "\n\n" << STARS << "********** Per Frame Time *******\n" << STARS << "Ascii Art all frames overview\n";
        bool found = false;
        float reference = overviewTime(&sum, overviewTimerName, slot, &found) / numFrames;
        // The summed time of a frame is not used as a scale: without the named timer, or with a
        // time of zero, a fixed reference takes over, which also keeps the division below valid.
        if (!found || reference <= 0)
            reference = OVERVIEW_DEFAULT_REFERENCE;
        for (int f = 0; f < numFrames; ++f) {
            const float time = overviewTime(trees[f * numThreads], overviewTimerName, slot, &found);
            // A time equal to the reference lands at column 20, and the clamp keeps long frames on
            // the line. With a reference of 500, a time of 750 gives 20 * 750 / 500 = 30 columns,
            // written as 3 tabs and 6 spaces, which assumes tab stops of 8.
            const int columns =
                std::clamp(static_cast<int>(OVERVIEW_COLUMNS * time / reference), 0, OVERVIEW_MAX_COLUMNS);
            for (int i = 0; i < columns / 8; ++i)
                out << '\t';
            for (int i = 0; i < columns % 8; ++i)
                out << ' ';
            out << "#";
            out.printf("%i %-12s %f\n", f, found ? overviewTimerName : "Unknown", double(time));
        }
    }

    if (reportLevel & REPORT_SUMMARIES) {
        for (int f = 0; f < numFrames; ++f) {
            if (numThreads > 1) {
                out << "****************************************\n";
                out.printf("****** Summary Frame:%i ******\n", f);
                out << "****************************************\n";
                // The union holds each path that occurs in at least one thread of this frame, so a
                // timer that ran on one thread only still gets a row. It is freed at the end of
                // each pass.
                Node frameUnion(nullptr, "Summary", Node::NODE_TYPE_TIMER);
                for (int t = 0; t < numThreads; ++t)
                    if (trees[f * numThreads + t])
                        addTrees(&frameUnion, trees[f * numThreads + t]);
                writeSummaryTable(out, trees.begin() + f * numThreads, frameUnion, slot);
            } else {
                out.printf("****** Summary Frame:%i Thread:%i ******\n", f, 0);
                out << m_frameInfos[0][f].heading << "\n";
                printChildren(out, trees[f], 1);
            }
        }
    }

    if (reportLevel & REPORT_PERFRAME_DETAIL) {
        hkArray<Node*> details;
        // Without merging, each call of a timer keeps its own node, so repeated calls are listed
        // one by one in stream order.
        buildFrameTrees(details, false);
        for (int f = 0; f < numFrames; ++f) {
            for (int t = 0; t < numThreads; ++t) {
                if (!details[f * numThreads + t])
                    continue;
                out << "***************************************\n";
                if (t < m_numThreads)
                    out.printf("***** Details Frame-%i Thread:%i ******\n", f, t);
                else
                    out.printf("***** Details Frame-%i Spu:%i ******\n", f, t - m_numThreads);
                printChildren(out, details[f * numThreads + t], 1);
            }
        }
        freeTrees(details);
    }
    freeTrees(trees);
}

void hkMonitorStreamAnalyzer::writeSummaryTable(hkOstream& out, Node* const* threadTrees, const Node& frameUnion,
                                                int slot) const {
    out << "Timer Name";
    // The order of the headings, and the conditions for the two averages, must match the cells
    // written by writeSummaryRows, or the columns shift.
    for (int t = 0; t < m_numThreads; ++t)
        out.printf("\tThread %d", t);
    for (int s = 0; s < m_numSpus; ++s)
        out.printf("\tSpu %d", s);
    if (m_numThreads > 1)
        out << "\tAverage Cpu";
    if (m_numSpus > 1)
        out << "\tAverage Spu";
    out << "\n";
    writeSummaryRows(out, threadTrees, &frameUnion, 0, slot);
}

void hkMonitorStreamAnalyzer::writeSummaryRows(hkOstream& out, Node* const* threadTrees, const Node* unionNode,
                                               int depth, int slot) const {
    for (const Node* row : unionNode->m_children) {
        for (int i = 0; i < depth; ++i)
            out << '\t';
        out.printf("%s (%i) ", row->m_name, row->m_count[slot]);
        float sums[2] = {0, 0};
        int counts[2] = {0, 0};
        for (int t = 0; t < getNumThreads(); ++t) {
            // A thread that lacks this path still prints a zero cell, which keeps the later cells
            // under their headings.
            const Node* match = findByPath(threadTrees[t], row);
            const float value = match ? match->m_value[slot] : 0.0f;
            const int count = match ? match->m_count[slot] : 0;
            out.printf("\t%-6.3f (%i)", double(value), count);
            // Index 0 gathers the threads and index 1 the auxiliary units, which follow the
            // threads in the tree order.
            sums[t < m_numThreads ? 0 : 1] += value;
            counts[t < m_numThreads ? 0 : 1] += count;
        }
        // The average is over all threads, including those where the timer did not run. The count
        // is divided as an integer: 3 calls and 4 calls on two threads show as 3.
        if (m_numThreads > 1)
            out.printf("\t%-6.3f (%i)", double(sums[0]) / m_numThreads, counts[0] / m_numThreads);
        if (m_numSpus > 1)
            out.printf("\t%-6.3f (%i)", double(sums[1]) / m_numSpus, counts[1] / m_numSpus);
        out << "\n";
        writeSummaryRows(out, threadTrees, row, depth + 1, slot);
    }
}
