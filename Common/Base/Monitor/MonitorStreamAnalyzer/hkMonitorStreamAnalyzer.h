#pragma once
// Copies frames of monitor streams, rebuilds trees of named timers from them, and writes text reports and a graph
// image of the timers over time.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamFrameInfo.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamStringMap.h"

#include <cstddef>

class hkOstream;
class hkStreamWriter;
class hkMonitorStreamColorTable;
class hkUint64HashMap;

class hkMonitorStreamAnalyzer {
public:
    // A named timer, directory or value of one frame (or a sum of frames), with its children in stream order.
    struct Node {
        enum NodeType { NODE_TYPE_TIMER = 0, NODE_TYPE_DIRECTORY = 1, NODE_TYPE_SINGLE = 2 };
        static constexpr int NUM_VALUES = 8;
        static constexpr hkUint32 FLAG_EXPANDED = 1;

        Node(Node* parent, const char* name, NodeType type);
        // Frees the children too.
        ~Node();
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        static void* operator new(std::size_t nbytes);
        static void operator delete(void* p, std::size_t nbytes);

        bool isExpanded() const { return (m_userFlags & FLAG_EXPANDED) != 0; }

        float m_value[NUM_VALUES];
        hkUint16 m_count[NUM_VALUES];
        hkArray<Node*> m_children;
        double m_absoluteStartTime;
        Node* m_parent;
        const char* m_name;
        hkUint32 m_userFlags;
        NodeType m_type;
    };

    // Sections of the text report.
    enum ReportLevel {
        REPORT_TOTAL = 1,
        REPORT_PERFRAME_TIME = 2,
        REPORT_SUMMARIES = 4,
        REPORT_PERFRAME_DETAIL = 8,
        REPORT_ALL = 15,
    };

    // Moves of an interactive viewer's cursor through a tree.
    enum CursorKey { CURSOR_UP, CURSOR_DOWN, CURSOR_INTO, CURSOR_OUT, CURSOR_EXPAND, CURSOR_COLLAPSE };

    // The layout of the graph image.
    struct ThreadDrawInput {
        int m_frameStart = 0;
        int m_numFrames = 1;
        // Pixels across the longest frame, the margin not included.
        int m_outputPixelWidth = 1024;
        int m_heightPerThread = 8;
        int m_gapBetweenThreads = 2;
        int m_gapBetweenFrames = 4;
        hkMonitorStreamColorTable* m_colorTable = nullptr;
    };

    // A capture buffer of captureBufferSize bytes for the frames of numThreads threads and numSpus auxiliary units.
    hkMonitorStreamAnalyzer(int captureBufferSize, int numThreads = 1, int numSpus = 0);
    ~hkMonitorStreamAnalyzer();
    hkMonitorStreamAnalyzer(const hkMonitorStreamAnalyzer&) = delete;
    hkMonitorStreamAnalyzer& operator=(const hkMonitorStreamAnalyzer&) = delete;

    // Copies one frame's bytes of the thread info.threadId when they fit in the room left; false otherwise.
    bool captureFrameDetails(const char* frameStart, const char* frameEnd, const hkMonitorStreamFrameInfo& info);
    // Forgets every captured frame.
    void reset();
    int getNumThreads() const { return m_numThreads + m_numSpus; }
    int getNumFrames(int thread) const { return m_frameInfos[thread].getSize(); }
    const hkMonitorStreamFrameInfo& getFrameInfo(int thread, int frame) const { return m_frameInfos[thread][frame]; }
    const char* getCaptureBuffer() const { return m_captureBuffer; }

    // The report sections chosen by reportLevel. The per-frame overview draws the time of the named timer in each
    // frame (the whole frame when none is named or found).
    void writeStatisticsDetails(hkOstream& out, int reportLevel = REPORT_ALL, const char* overviewTimerName = nullptr);

    // The frames as an uncompressed 32-bit TGA image; 1 when there is nothing to draw.
    hkResult drawThreadsToTga(const ThreadDrawInput& input, hkStreamWriter* out);
    // The name of the innermost timer under pixel (x, y) of that image, or null.
    const char* pickTimer(const ThreadDrawInput& input, int x, int y);

    // The tree of one captured frame (root named by the frame's heading). With reuse, repeated timers of a parent
    // add into one node. A command outside the table, a pop above the root, or an end naming another timer than
    // the open one ends the walk.
    static Node* makeStatisticsTreeForSingleFrame(const char* captureBuffer, const hkMonitorStreamFrameInfo& info,
                                                  bool reuseNodesIfPossible = true);

    // The child with the name, looked for at hintIndex first; null when there is none.
    static Node* findChildByName(const Node* parent, const char* name, int hintIndex = 0);
    // The first child with the name (or, when asked, the first child when none has it), and the next sibling
    // with the same name.
    static Node* getFirstChildByName(const Node* parent, const char* name, bool firstChildIfNotFound);
    static Node* getNextSiblingByName(const Node* node, const char* name);
    // Multiplies one value slot in the whole subtree and clears that slot's call counts.
    static void scaleTree(Node* root, int slot, float factor);
    // Blends source's first slot into destination's slot (0 to 6) by name: d = d * factor + s * (1 - factor),
    // creating missing nodes.
    static void mergeTrees(Node* destination, const Node* source, int destinationSlot, float factor);
    // Adds every slot and count of source into destination by name, creating missing nodes.
    static void addTrees(Node* destination, const Node* source);
    // The longest name plus 8 plus its depth, over the expanded part of the tree only when asked.
    static int computeMaxNameWidth(const Node* root, bool expandedOnly);
    // The innermost timer whose span (start, value slot) covers time, below node; null when none does.
    static Node* getTimerAtTime(const Node* node, double time, int slot);
    // The cursor's next node; a move that has nowhere to go stays.
    static Node* navigate(Node* cursor, CursorKey key);

    // Replaces the id in every name word of a stream from another process by the name's address, byte-swapping
    // the words and time stamps first when asked; 1 when an id has no name (the walk stops there).
    static hkResult convertIdsToNames(char* streamStart, char* streamEnd, const hkMonitorStreamStringMap& names,
                                      bool swapBytes);
    // Adds every name address used in the stream (sub-timer names of lists too) to map, keyed by the address.
    static void extractStringMap(const char* streamStart, const char* streamEnd, hkUint64HashMap& map);

private:
    // Builds the tree of every frame of every thread (null where a thread has fewer frames); freed with freeTrees.
    void buildFrameTrees(hkArray<Node*>& trees, bool reuseNodes) const;
    static void freeTrees(hkArray<Node*>& trees);
    // The summary of one frame over several threads: a row per node of the union of their trees.
    void writeSummaryTable(hkOstream& out, Node* const* threadTrees, const Node& frameUnion, int slot) const;
    void writeSummaryRows(hkOstream& out, Node* const* threadTrees, const Node* unionNode, int depth, int slot) const;

    struct GraphLayout;
    // The trees and geometry of the frames input draws; false when they span no time.
    bool layoutGraph(const ThreadDrawInput& input, hkArray<Node*>& trees, GraphLayout& layout) const;

    char* m_captureBuffer;
    int m_captureBufferSize;
    int m_captureBufferUsed = 0;
    int m_numThreads;
    int m_numSpus;
    // One array per thread and auxiliary unit.
    hkArray<hkMonitorStreamFrameInfo>* m_frameInfos;
};
