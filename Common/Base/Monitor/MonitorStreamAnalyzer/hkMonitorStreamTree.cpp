// Timer trees: building them from captured frames and the node operations the reports and viewers use.
#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamAnalyzer.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using Node = hkMonitorStreamAnalyzer::Node;

// A node with a parent appends itself to the parent's child list, so constructing it is enough to
// link it, and the parent owns it from then on.
hkMonitorStreamAnalyzer::Node::Node(Node* parent, const char* name, NodeType type)
    : m_absoluteStartTime(0), m_parent(parent), m_name(name), m_userFlags(0), m_type(type) {
    std::fill(std::begin(m_value), std::end(m_value), 0.0f);
    std::fill(std::begin(m_count), std::end(m_count), hkUint16(0));
    if (parent)
        parent->m_children.pushBack(this);
}

// Frees the whole subtree by recursion. The node is not taken out of its parent's list, so one
// deleted on its own must be unlinked first, or the parent would delete it again.
hkMonitorStreamAnalyzer::Node::~Node() {
    for (Node* child : m_children)
        delete child;
}

void* hkMonitorStreamAnalyzer::Node::operator new(std::size_t nbytes) {
    return hkThreadMemory::getInstance().allocateChunk(static_cast<int>(nbytes), HK_MEMORY_CLASS_MONITOR);
}

void hkMonitorStreamAnalyzer::Node::operator delete(void* p, std::size_t nbytes) {
    hkThreadMemory::getInstance().deallocateChunk(p, static_cast<int>(nbytes), HK_MEMORY_CLASS_MONITOR);
}

namespace {

// Entries of a captured frame need not be aligned: every field is read by copy.
template <typename T> T readField(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// The word is followed as an address in this process, so the static names of the capture must
// still be loaded.
const char* readName(const char* entry) {
    return readField<const char*>(entry);
}

// TimerBeginListCommand starts with the same three fields as TimerCommand, so these two offsets
// serve a list's begin entry as well.
constexpr int TIME0_OFFSET = offsetof(hkMonitorStream::TimerCommand, m_time0);
constexpr int TIME1_OFFSET = offsetof(hkMonitorStream::TimerCommand, m_time1);
constexpr int FIRST_SPLIT_OFFSET = offsetof(hkMonitorStream::TimerBeginListCommand, m_nameOfFirstSplit);
constexpr int VALUE_OFFSET = offsetof(hkMonitorStream::AddValueCommand, m_value);

// Must be tested before the name is read: a filler's word is a small number, not an address to
// follow.
bool isFiller(const char* entry) {
    return readField<hkUlong>(entry) < 10;
}

// The display name: the name without its command and type letters.
const char* displayName(const char* name) {
    // A name of fewer than two characters yields its terminator, an empty string. "Et" also yields
    // an empty string, which close takes as an end without a name.
    return name[0] && name[1] ? name + 2 : name + std::strlen(name);
}

int indexInParent(const Node* node) {
    const hkArray<Node*>& siblings = node->m_parent->m_children;
    for (int i = 0; i < siblings.getSize(); ++i)
        if (siblings[i] == node)
            return i;
    return -1;
}

// An open timer of the walk: its node and the entry that opened it.
struct OpenTimer {
    Node* node;
    const char* begin;
};

// Replays the entries of one frame: m_current is the node that new children go under, and m_open
// holds the timers still waiting for their end. Directories move m_current without entering
// m_open. The builder never frees the tree; build hands the root to its caller.
class TreeBuilder {
public:
    TreeBuilder(const hkMonitorStreamFrameInfo& info, bool reuse)
        : m_info(info), m_reuse(reuse), m_root(new Node(nullptr, info.heading, Node::NODE_TYPE_TIMER)),
          m_current(m_root) {}

    Node* build(const char* p, const char* end) {
        // An entry that cannot be handled ends the walk but keeps the tree built so far. Timers
        // still open then stay in it without the duration of that last opening.
        while (p < end && step(p)) {
        }
        return m_root;
    }

private:
    // Handles one entry and moves p past it; false ends the walk.
    bool step(const char*& p) {
        if (isFiller(p)) {
            p += hkMonitorStream::FILLER_SIZE;
            return true;
        }
        const char* name = readName(p);
        const char* entry = p;
        switch (name[0]) {
        case 'T':
            open(displayName(name), entry, Node::NODE_TYPE_TIMER);
            p += sizeof(hkMonitorStream::TimerCommand);
            return true;
        case 'E':
            p += sizeof(hkMonitorStream::TimerCommand);
            return close(entry, displayName(name));
        case 'S':
            p += sizeof(hkMonitorStream::TimerCommand);
            // The same entry ends one split and begins the next, so no time falls between them.
            // With L at 100, S at 150 and l at 180 ticks, the splits get 50 and 30 and the list
            // 80.
            if (!close(entry, ""))
                return false;
            open(displayName(name), entry, Node::NODE_TYPE_TIMER);
            return true;
        case 'L':
            // One entry opens two nested timers, the list and inside it the first split, which is
            // why 'l' closes twice.
            open(displayName(name), entry, Node::NODE_TYPE_TIMER);
            open(displayName(readName(entry + FIRST_SPLIT_OFFSET)), entry, Node::NODE_TYPE_TIMER);
            p += sizeof(hkMonitorStream::TimerBeginListCommand);
            return true;
        case 'l':
            p += sizeof(hkMonitorStream::TimerCommand);
            return close(entry, "") && close(entry, "");
        case 'M': {
            // A value hangs under the current node without becoming current itself. Samples of 2.0
            // and 3.0 in a reused node leave a sum of 5.0 and a count of 2.
            Node* value = findOrCreate(displayName(name), Node::NODE_TYPE_SINGLE);
            value->m_value[0] += readField<float>(entry + VALUE_OFFSET);
            value->m_count[0]++;
            p += sizeof(hkMonitorStream::AddValueCommand);
            return true;
        }
        case 'P':
            m_current = findOrCreate(displayName(name), Node::NODE_TYPE_DIRECTORY);
            p += sizeof(hkMonitorStream::Command);
            return true;
        case 'p':
            if (m_current == m_root)
                return false;
            m_current = m_current->m_parent;
            p += sizeof(hkMonitorStream::Command);
            return true;
        case 'N':
        case 'F':
            p += sizeof(hkMonitorStream::Command);
            return true;
        default:
            return false;
        }
    }

    // With reuse, a second "Solve" under the same parent adds to the first node; without it, each
    // opening gets a node of its own.
    Node* findOrCreate(const char* name, Node::NodeType type) {
        if (m_reuse)
            if (Node* existing = hkMonitorStreamAnalyzer::findChildByName(m_current, name, m_hint))
                return existing;
        return new Node(m_current, name, type);
    }

    void open(const char* name, const char* begin, Node::NodeType type) {
        Node* node = findOrCreate(name, type);
        // Repeated frames tend to open the same children in the same order.
        m_hint = indexInParent(node) + 1;
        m_open.pushBack({node, begin});
        m_current = node;
    }

    // Closes the innermost open timer with the end entry's time stamps. An end that names a timer must name the
    // open one.
    bool close(const char* end, const char* endName) {
        if (m_open.isEmpty())
            return false;
        const OpenTimer timer = m_open.back();
        if (endName[0] && std::strcmp(endName, timer.node->m_name) != 0)
            return false;
        m_open.popBack();
        addDuration(timer.node, timer.begin, end);
        // Taken from the timer's node and not from m_current, so directories pushed inside the
        // timer and not popped are left as well.
        m_current = timer.node->m_parent;
        return true;
    }

    void addDuration(Node* node, const char* begin, const char* end) const {
        const hkUint32 begin0 = readField<hkUint32>(begin + TIME0_OFFSET);
        const hkUint32 begin1 = readField<hkUint32>(begin + TIME1_OFFSET);
        // Unsigned subtraction stays right across one wrap of the counter: begin 0xFFFFFFF0 and
        // end 0x10 give 0x20, that is 32 ticks.
        const hkUint32 ticks0 = readField<hkUint32>(end + TIME0_OFFSET) - begin0;
        const hkUint32 ticks1 = readField<hkUint32>(end + TIME1_OFFSET) - begin1;
        // Once a duration has been counted the start time stays, so a reused node keeps the start
        // of its first closing.
        if (node->m_count[slotOr(m_info.indexOfTimer0)] == 0 && node->m_count[slotOr(m_info.indexOfTimer1)] == 0) {
            if (m_info.absoluteTimeCounter == hkMonitorStreamFrameInfo::ABSOLUTE_TIME_TIMER_0)
                node->m_absoluteStartTime = double(begin0) * m_info.timerFactor0;
            else if (m_info.absoluteTimeCounter == hkMonitorStreamFrameInfo::ABSOLUTE_TIME_TIMER_1)
                node->m_absoluteStartTime = double(begin1) * m_info.timerFactor1;
        }
        addTicks(node, m_info.indexOfTimer0, m_info.timerFactor0, ticks0);
        addTicks(node, m_info.indexOfTimer1, m_info.timerFactor1, ticks1);
    }

    static bool isSlot(int slot) { return slot >= 0 && slot < Node::NUM_VALUES; }
    static int slotOr(int slot) { return isSlot(slot) ? slot : 0; }
    static void addTicks(Node* node, int slot, float factor, hkUint32 ticks) {
        if (!isSlot(slot))
            return;
        node->m_value[slot] += factor * static_cast<float>(ticks);
        node->m_count[slot]++;
    }

    const hkMonitorStreamFrameInfo& m_info;
    bool m_reuse;
    Node* m_root;
    Node* m_current;
    // Only a first guess for findChildByName, which checks the name there: a stale value costs a
    // search, not a wrong node.
    int m_hint = 0;
    hkArray<OpenTimer> m_open;
};

int depthCountedWidth(const Node* node, int depth, bool expandedOnly) {
    // A node named "Solve" at depth 2 gives 5 + 8 + 2 = 15.
    int width = static_cast<int>(std::strlen(node->m_name)) + 8 + depth;
    if (expandedOnly && !node->isExpanded())
        return width;
    for (const Node* child : node->m_children)
        width = std::max(width, depthCountedWidth(child, depth + 1, expandedOnly));
    return width;
}

} // namespace

Node* hkMonitorStreamAnalyzer::makeStatisticsTreeForSingleFrame(const char* captureBuffer,
                                                                const hkMonitorStreamFrameInfo& info,
                                                                bool reuseNodesIfPossible) {
    TreeBuilder builder(info, reuseNodesIfPossible);
    // Start and end are byte offsets into captureBuffer. The caller owns the returned root and
    // frees the whole tree by deleting it.
    return builder.build(captureBuffer + info.frameStreamStart, captureBuffer + info.frameStreamEnd);
}

Node* hkMonitorStreamAnalyzer::findChildByName(const Node* parent, const char* name, int hintIndex) {
    const hkArray<Node*>& children = parent->m_children;
    // A hint outside the list, such as one past the last child, falls through to the linear
    // search, which returns the first match.
    if (hintIndex >= 0 && hintIndex < children.getSize() && std::strcmp(children[hintIndex]->m_name, name) == 0)
        return children[hintIndex];
    for (Node* child : children)
        if (std::strcmp(child->m_name, name) == 0)
            return child;
    return nullptr;
}

Node* hkMonitorStreamAnalyzer::getFirstChildByName(const Node* parent, const char* name, bool firstChildIfNotFound) {
    if (Node* child = findChildByName(parent, name))
        return child;
    return firstChildIfNotFound && !parent->m_children.isEmpty() ? parent->m_children[0] : nullptr;
}

Node* hkMonitorStreamAnalyzer::getNextSiblingByName(const Node* node, const char* name) {
    if (!node->m_parent)
        return nullptr;
    const hkArray<Node*>& siblings = node->m_parent->m_children;
    for (int i = indexInParent(node) + 1; i < siblings.getSize(); ++i)
        if (std::strcmp(siblings[i]->m_name, name) == 0)
            return siblings[i];
    return nullptr;
}

void hkMonitorStreamAnalyzer::scaleTree(Node* root, int slot, float factor) {
    if (slot < 0 || slot >= Node::NUM_VALUES)
        return;
    // Each node is scaled by the same factor, not by a product along its path.
    root->m_value[slot] *= factor;
    root->m_count[slot] = 0;
    for (Node* child : root->m_children)
        scaleTree(child, slot, factor);
}

void hkMonitorStreamAnalyzer::mergeTrees(Node* destination, const Node* source, int destinationSlot, float factor) {
    if (destinationSlot < 0 || destinationSlot >= Node::NUM_VALUES - 1)
        return;
    // A running average in which factor is the weight of the old value: old 10, source 2 and
    // factor 0.75 give 7.5 + 0.5 = 8. A node just created starts from 0 and would get 0.5.
    destination->m_value[destinationSlot] =
        destination->m_value[destinationSlot] * factor + source->m_value[0] * (1.0f - factor);
    destination->m_count[destinationSlot] = source->m_count[0];
    for (const Node* child : source->m_children) {
        Node* target = findChildByName(destination, child->m_name);
        if (!target)
            target = new Node(destination, child->m_name, child->m_type);
        mergeTrees(target, child, destinationSlot, factor);
    }
}

void hkMonitorStreamAnalyzer::addTrees(Node* destination, const Node* source) {
    for (int i = 0; i < Node::NUM_VALUES; ++i) {
        destination->m_value[i] += source->m_value[i];
        // The sum is formed as an int and the cast keeps its low 16 bits, so a count wraps after
        // 65535.
        destination->m_count[i] = static_cast<hkUint16>(destination->m_count[i] + source->m_count[i]);
    }
    for (const Node* child : source->m_children) {
        Node* target = findChildByName(destination, child->m_name);
        if (!target) {
            target = new Node(destination, child->m_name, child->m_type);
            // Only a new node takes the source's start time; one already there keeps its own.
            target->m_absoluteStartTime = child->m_absoluteStartTime;
        }
        addTrees(target, child);
    }
}

int hkMonitorStreamAnalyzer::computeMaxNameWidth(const Node* root, bool expandedOnly) {
    return depthCountedWidth(root, 0, expandedOnly);
}

// Returns the deepest timer found around the time, or null when no child of node matches; node
// itself is not tested. The slot is not range-checked here, and its values must be in the unit of
// the start times.
Node* hkMonitorStreamAnalyzer::getTimerAtTime(const Node* node, double time, int slot) {
    const hkArray<Node*>& children = node->m_children;
    // Children start in stream order: narrow to the last few that start at or before the time.
    int lo = 0;
    int hi = children.getSize();
    // Entries from hi on start after the time, and lo is 0 or starts at or before it. With starts
    // 0, 10, 20, 30, 40 and time 25, lo becomes 2, then hi becomes 3, and only the child starting
    // at 20 is left to test.
    while (hi - lo > 2) {
        const int mid = (lo + hi) / 2;
        if (children[mid]->m_absoluteStartTime <= time)
            lo = mid;
        else
            hi = mid;
    }
    for (int i = hi - 1; i >= lo; --i) {
        Node* child = children[i];
        if (child->m_type != Node::NODE_TYPE_TIMER)
            continue;
        // The end is excluded, so a time at which one timer ends and the next begins belongs to
        // the next.
        if (child->m_absoluteStartTime <= time && time < child->m_absoluteStartTime + child->m_value[slot]) {
            Node* inner = getTimerAtTime(child, time, slot);
            return inner ? inner : child;
        }
    }
    return nullptr;
}

// Never returns null: a key that leads nowhere gives the cursor back. The tree changes only in the
// expanded flag of the cursor's node.
Node* hkMonitorStreamAnalyzer::navigate(Node* cursor, CursorKey key) {
    Node* parent = cursor->m_parent;
    const int index = parent ? indexInParent(cursor) : -1;
    switch (key) {
    case CURSOR_UP:
        return index > 0 ? parent->m_children[index - 1] : cursor;
    case CURSOR_DOWN:
        return parent && index + 1 < parent->m_children.getSize() ? parent->m_children[index + 1] : cursor;
    case CURSOR_INTO:
        if (cursor->m_children.isEmpty())
            return cursor;
        // Expanded as well, so that the new cursor does not sit directly below a collapsed node.
        cursor->m_userFlags |= Node::FLAG_EXPANDED;
        return cursor->m_children[0];
    case CURSOR_OUT:
        return parent ? parent : cursor;
    case CURSOR_EXPAND:
        cursor->m_userFlags |= Node::FLAG_EXPANDED;
        return cursor;
    case CURSOR_COLLAPSE:
        cursor->m_userFlags &= ~Node::FLAG_EXPANDED;
        return cursor;
    }
    return cursor;
}
