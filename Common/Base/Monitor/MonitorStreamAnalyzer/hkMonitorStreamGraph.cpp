// The timer graph: one bar per thread and frame, each pixel coloured by the innermost timer at its time.
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamAnalyzer.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamColorTable.h"
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

#include <algorithm>
#include <cfloat>

using Node = hkMonitorStreamAnalyzer::Node;

namespace {

constexpr int MULTI_FRAME_MARGIN = 32;
constexpr hkUint32 BACKGROUND_COLOR = 0xFF000000u;
constexpr hkUint32 MILLISECOND_COLOR = 0xFF0000FFu;
constexpr hkUint32 SIXTY_HZ_COLOR = 0xFF00FF00u;
// One frame at 60 Hz, in microseconds.
constexpr double SIXTY_HZ_FRAME = 16666.0;
constexpr double MILLISECOND = 1000.0;
constexpr double MIN_PIXELS_PER_MILLISECOND_LINE = 5.0;
constexpr int TGA_HEADER_SIZE = 18;

int timerSlot(const hkMonitorStreamFrameInfo& info) {
    // The graph needs a slot it can index, so a first counter that is dropped (say -1) or out of
    // range falls back to slot 0.
    return info.indexOfTimer0 >= 0 && info.indexOfTimer0 < Node::NUM_VALUES ? info.indexOfTimer0 : 0;
}

} // namespace

// Shared by drawThreadsToTga and pickTimer so that both map a pixel to the same frame, thread and
// time. The row counts include the gaps: bars of 8 rows with a gap of 2 take 10 rows per thread,
// and two threads with a frame gap of 4 take 24 rows per frame.
struct hkMonitorStreamAnalyzer::GraphLayout {
    int firstFrame;
    int numFrames;
    int numThreads;
    int margin;
    int width;
    int height;
    int rowsPerThread;
    int rowsPerFrame;
    int slot;
    double pixelsPerMicrosecond;
    // The earliest top-level timer start of each drawn frame over all threads.
    hkArray<double> frameStart;
};

// The trees cover all captured frames from 0 on, so callers index them with firstFrame + f, while
// frameStart is indexed with f alone. The caller has to free the trees even when the result is
// false, since that can happen after they are built.
bool hkMonitorStreamAnalyzer::layoutGraph(const ThreadDrawInput& input, hkArray<Node*>& trees,
                                          GraphLayout& layout) const {
    layout.numThreads = getNumThreads();
    layout.firstFrame = std::max(input.m_frameStart, 0);
    // The request is cut to the frames that remain: with 10 captured, a start at 8 and 5 wanted, 2
    // are drawn. A start past the end makes the number negative and ends in the return below.
    layout.numFrames = std::min(input.m_numFrames, getNumFrames(0) - layout.firstFrame);
    if (layout.numFrames <= 0 || input.m_outputPixelWidth <= 0)
        return false;
    layout.slot = timerSlot(m_frameInfos[0][layout.firstFrame]);
    // Nodes are not merged, because every call needs its own start time to be found by
    // getTimerAtTime.
    buildFrameTrees(trees, false);

    double span = 0;
    for (int f = 0; f < layout.numFrames; ++f) {
        double start = DBL_MAX;
        double end = -DBL_MAX;
        for (int t = 0; t < layout.numThreads; ++t) {
            const Node* tree = trees[(layout.firstFrame + f) * layout.numThreads + t];
            if (!tree)
                continue;
            for (const Node* timer : tree->m_children) {
                if (timer->m_type != Node::NODE_TYPE_TIMER)
                    continue;
                start = std::min(start, timer->m_absoluteStartTime);
                end = std::max(end, timer->m_absoluteStartTime + timer->m_value[layout.slot]);
            }
        }
        // A frame without top-level timers pushes its start too, to keep the index in step with f.
        // Its end stays below its start, so it adds nothing to the span.
        layout.frameStart.pushBack(start);
        if (end > start)
            span = std::max(span, end - start);
    }
    if (span <= 0)
        return false;

    layout.margin = layout.numFrames > 1 ? MULTI_FRAME_MARGIN : 0;
    layout.width = layout.margin + input.m_outputPixelWidth;
    layout.rowsPerThread = std::max(input.m_heightPerThread, 1) + std::max(input.m_gapBetweenThreads, 0);
    layout.rowsPerFrame = layout.numThreads * layout.rowsPerThread + std::max(input.m_gapBetweenFrames, 0);
    layout.height = layout.numFrames * layout.rowsPerFrame;
    // One scale serves all frames, so the longest fills the width and bars can be compared by
    // length. A span of 20480 microseconds over 1024 pixels gives 0.05 pixels per microsecond.
    layout.pixelsPerMicrosecond = input.m_outputPixelWidth / span;
    return true;
}

hkResult hkMonitorStreamAnalyzer::drawThreadsToTga(const ThreadDrawInput& input, hkStreamWriter* out) {
    hkArray<Node*> trees;
    GraphLayout layout;
    // The image header has 16 bits for each dimension. The layout must be tested first, as its
    // width and height are not set when layoutGraph fails early.
    if (!layoutGraph(input, trees, layout) || layout.width > 0xFFFF || layout.height > 0xFFFF) {
        freeTrees(trees);
        return HK_FAILURE;
    }
    hkArray<hkUint32> pixels;
    pixels.setSize(layout.width * layout.height);
    std::fill(pixels.begin(), pixels.end(), BACKGROUND_COLOR);

    // Colours by name address, so that each name is looked up in the table once.
    hkUint64HashMap colorOfName;
    const int barHeight = std::max(input.m_heightPerThread, 1);
    for (int f = 0; f < layout.numFrames; ++f) {
        for (int t = 0; t < layout.numThreads; ++t) {
            const Node* tree = trees[(layout.firstFrame + f) * layout.numThreads + t];
            if (!tree)
                continue;
            const int top = f * layout.rowsPerFrame + t * layout.rowsPerThread;
            for (int x = 0; x < input.m_outputPixelWidth; ++x) {
                // The time is taken at the middle of the pixel, and pickTimer uses the same
                // formula so that it names the timer that was drawn.
                const double time = layout.frameStart[f] + (x + 0.5) / layout.pixelsPerMicrosecond;
                const Node* timer = getTimerAtTime(tree, time, layout.slot);
                if (!timer)
                    continue;
                const hkUint64 key = reinterpret_cast<hkUlong>(timer->m_name);
                hkUint32 color;
                const int found = colorOfName.findKey(key);
                // The capacity is the map's sign for a key that was not found.
                if (found != colorOfName.getCapacity()) {
                    color = static_cast<hkUint32>(colorOfName.getValueAt(found));
                } else {
                    color = input.m_colorTable ? input.m_colorTable->findColor(timer->m_name) : 0xFFFFFFFFu;
                    colorOfName.insert(key, color);
                }
                for (int y = top; y < top + barHeight; ++y)
                    pixels[y * layout.width + layout.margin + x] = color;
            }
        }
    }

    // Time marks over every frame: milliseconds when they are far enough apart, and 60 Hz frame lengths.
    const auto drawColumn = [&](double x, hkUint32 color) {
        // Marks outside the graph are dropped: the second column of a 60 Hz mark can fall just
        // past the right edge.
        const int column = layout.margin + static_cast<int>(x);
        if (column < layout.margin || column >= layout.width)
            return;
        for (int y = 0; y < layout.height; ++y)
            pixels[y * layout.width + column] = color;
    };
    const double msWidth = layout.pixelsPerMicrosecond * MILLISECOND;
    // Lines closer than 5 pixels would hide the bars. At 0.05 pixels per microsecond they are 50
    // pixels apart and drawn, while at 0.0025 they would be 2.5 apart and are left out.
    if (msWidth > MIN_PIXELS_PER_MILLISECOND_LINE)
        for (double x = msWidth; x < input.m_outputPixelWidth; x += msWidth)
            drawColumn(x, MILLISECOND_COLOR);
    const double frameWidth = layout.pixelsPerMicrosecond * SIXTY_HZ_FRAME;
    for (double x = frameWidth; x < input.m_outputPixelWidth; x += frameWidth) {
        // Drawn after the millisecond lines and two columns wide, so these marks stay visible
        // where the two meet.
        drawColumn(x, SIXTY_HZ_COLOR);
        drawColumn(x + 1, SIXTY_HZ_COLOR);
    }
    // The pixels are complete, so the trees go now and the returns below have nothing to free.
    freeTrees(trees);

    hkUint8 header[TGA_HEADER_SIZE] = {};
    header[2] = 2; // uncompressed true colour
    // Sizes are stored low byte first: a width of 1056 (0x0420) becomes 0x20, then 0x04. The
    // header bytes left at zero mean no colour map and an origin at the bottom left.
    header[12] = static_cast<hkUint8>(layout.width);
    header[13] = static_cast<hkUint8>(layout.width >> 8);
    header[14] = static_cast<hkUint8>(layout.height);
    header[15] = static_cast<hkUint8>(layout.height >> 8);
    header[16] = 32;
    if (out->write(header, TGA_HEADER_SIZE) != TGA_HEADER_SIZE)
        return HK_FAILURE;
    // The image's rows run from the bottom up; the first frame is drawn at the top.
    const int rowBytes = layout.width * 4;
    for (int y = layout.height - 1; y >= 0; --y)
        if (out->write(&pixels[y * layout.width], rowBytes) != rowBytes)
            return HK_FAILURE;
    return HK_SUCCESS;
}

// The trees and the layout are built anew on every call, so the answer fits a drawn image only
// while the input and the captured frames are the same.
const char* hkMonitorStreamAnalyzer::pickTimer(const ThreadDrawInput& input, int x, int y) {
    hkArray<Node*> trees;
    GraphLayout layout;
    const char* name = nullptr;
    if (layoutGraph(input, trees, layout) && x >= layout.margin && x < layout.width && y >= 0 && y < layout.height) {
        // With 24 rows per frame and 10 per thread, y = 37 is row 13 of frame 1, which is row 3 of
        // thread 1 and inside its bar of 8 rows.
        const int f = y / layout.rowsPerFrame;
        const int t = (y % layout.rowsPerFrame) / layout.rowsPerThread;
        const bool inBar = (y % layout.rowsPerFrame) % layout.rowsPerThread < std::max(input.m_heightPerThread, 1);
        // Rows in the gap between frames can give a thread number past the last one: with two
        // threads, row 21 of a frame gives 2. Such rows, and those between bars, have no timer.
        if (t < layout.numThreads && inBar) {
            const Node* tree = trees[(layout.firstFrame + f) * layout.numThreads + t];
            const double time = layout.frameStart[f] + (x - layout.margin + 0.5) / layout.pixelsPerMicrosecond;
            if (const Node* timer = tree ? getTimerAtTime(tree, time, layout.slot) : nullptr)
                name = timer->m_name;
        }
    }
    freeTrees(trees);
    return name;
}
