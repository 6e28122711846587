#pragma once
// An intrusive mesh of vertex and triangle records: each record carries its own next and previous pointers, new
// records go to the head of their list, and removal is constant time. Records come from the calling thread's
// fixed-size block lists and must be trivially copyable; the mesh copies everything but the list links.
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <new>
#include <type_traits>

namespace hkgpTopology {

template <typename EDGE, typename VERTEX, typename TRIANGLE> class Mesh {
public:
    using Edge = EDGE;
    using Vertex = VERTEX;
    using Triangle = TRIANGLE;

    static_assert(std::is_trivially_copyable_v<VERTEX> && std::is_trivially_copyable_v<TRIANGLE>);

    Mesh() = default;
    virtual ~Mesh() {
        clearTriangles();
        clearVertices();
    }
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    VERTEX* getFirstVertex() const { return m_vertices; }
    int getNumVertices() const { return m_numVertices; }
    TRIANGLE* getFirstTriangle() const { return m_triangles; }
    int getNumTriangles() const { return m_numTriangles; }

    // Null when the thread memory is exhausted.
    VERTEX* addVertex(const VERTEX& from) { return pushFront(from, m_vertices, m_numVertices); }
    TRIANGLE* addTriangle(const TRIANGLE& from) { return pushFront(from, m_triangles, m_numTriangles); }
    void removeVertex(VERTEX* v) { unlink(v, m_vertices, m_numVertices); }
    void removeTriangle(TRIANGLE* t) { unlink(t, m_triangles, m_numTriangles); }
    void clearVertices() {
        while (m_vertices)
            removeVertex(m_vertices);
    }
    void clearTriangles() {
        while (m_triangles)
            removeTriangle(m_triangles);
    }

private:
    template <typename R> static R* pushFront(const R& from, R*& head, int& count) {
        void* block = hkThreadMemory::getInstance().allocateChunk(int(sizeof(R)), HK_MEMORY_CLASS_BASE);
        if (!block)
            return nullptr;
        R* r = new (block) R(from);
        r->prev = nullptr;
        r->next = head;
        if (head)
            head->prev = r;
        head = r;
        ++count;
        return r;
    }

    template <typename R> static void unlink(R* r, R*& head, int& count) {
        if (r->prev)
            r->prev->next = r->next;
        else
            head = r->next;
        if (r->next)
            r->next->prev = r->prev;
        --count;
        hkThreadMemory::getInstance().deallocateChunk(r, int(sizeof(R)), HK_MEMORY_CLASS_BASE);
    }

    VERTEX* m_vertices = nullptr;
    int m_numVertices = 0;
    TRIANGLE* m_triangles = nullptr;
    int m_numTriangles = 0;
};

} // namespace hkgpTopology
