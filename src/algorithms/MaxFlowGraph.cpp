#include "algorithms/MaxFlowGraph.h"

#include "foundation/VxException.h"
#include "foundation/VxMemoryPages.h"

#include <algorithm>
#include <limits>
#include <system_error>

#ifdef __linux__
#include <sys/mman.h>
#endif

SegGraph::Edge SegGraph::ms_terminalMark = {};
SegGraph::Edge SegGraph::ms_orphanMark = {};

namespace {

constexpr int64_t s_maxCap = std::numeric_limits<SegGraph::captype>::max();

[[noreturn]] void ThrowCapacityOverflow(const tstring& location)
{
    throw ErrorException(location, LOGICAL_ERROR);
}

} // namespace

SegGraph::Arena::Arena(size_t maxNodes, size_t maxEdgePairs)
{
#ifdef __linux__
    constexpr size_t kMax = std::numeric_limits<size_t>::max() / 4;
    if (maxNodes == 0 || maxNodes > kMax / sizeof(GNode) || maxEdgePairs > kMax / sizeof(Edge) / 2)
        return;
    const size_t nodeBytes = (maxNodes * sizeof(GNode) + alignof(Edge) - 1) & ~(alignof(Edge) - 1);
    const size_t bytes = nodeBytes + maxEdgePairs * 2 * sizeof(Edge);
    // Only the pages written are ever backed, so the address space is not counted as committed.
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    AdviseLargePages(mapped, bytes);
    m_memory = mapped;
    m_bytes = bytes;
    m_nodes = static_cast<GNode*>(m_memory);
    m_nodeCapacity = maxNodes;
    m_edges = reinterpret_cast<Edge*>(static_cast<char*>(m_memory) + nodeBytes);
    m_edgeCapacity = maxEdgePairs * 2;
#else
    (void)maxNodes, (void)maxEdgePairs;
#endif
}

void SegGraph::Arena::BringIn(size_t nodes, size_t edgePairs)
{
#ifdef __linux__
    if (!m_memory)
        return;
    const size_t nodeEnd = std::min(nodes, m_nodeCapacity);
    const size_t edgeEnd = std::min(edgePairs * 2, m_edgeCapacity);
    if (nodeEnd <= m_nodesIn && edgeEnd <= m_edgesIn)
        return;
    auto bring = [](const void* from, const void* to) {
        if (to > from)
            BringInForWriting(static_cast<unsigned char*>(const_cast<void*>(from)), 0,
                              size_t(static_cast<const char*>(to) - static_cast<const char*>(from)),
                              1);
    };
    // One at a time: the next level's pages wait until the last level's are in.
    if (m_ahead.valid())
        m_ahead.get();
    GNode* nodeFrom = m_nodes + std::min(m_nodesIn, nodeEnd);
    GNode* nodeTo = m_nodes + nodeEnd;
    Edge* edgeFrom = m_edges + std::min(m_edgesIn, edgeEnd);
    Edge* edgeTo = m_edges + edgeEnd;
    try {
        // The graph makes its nodes first, quickly, and its edges after: the helper starts on
        // the edges so that the two rarely fault the same pages.
        m_ahead = std::async(std::launch::async, [=] {
            // From the far end back, in 2 MB steps: the graph writes from the near end, and
            // the two meet somewhere between instead of queueing for the same pages.
            constexpr size_t kStep = size_t(2) << 20;
            auto* lo = reinterpret_cast<const char*>(edgeFrom);
            auto* hi = reinterpret_cast<const char*>(edgeTo);
            while (hi > lo) {
                const char* from = size_t(hi - lo) > kStep ? hi - kStep : lo;
                bring(from, hi);
                hi = from;
            }
            bring(nodeFrom, nodeTo);
        });
    } catch (const std::system_error&) {
        // The graph's writes fault the pages in as they come.
    }
    m_nodesIn = std::max(m_nodesIn, nodeEnd);
    m_edgesIn = std::max(m_edgesIn, edgeEnd);
#else
    (void)nodes, (void)edgePairs;
#endif
}

SegGraph::Arena::~Arena()
{
#ifdef __linux__
    if (m_ahead.valid())
        m_ahead.wait();
    if (m_memory)
        munmap(m_memory, m_bytes);
#endif
}

SegGraph::SegGraph() = default;

SegGraph::SegGraph(Arena& arena)
{
    m_nodes.UseSpan(arena.m_nodes, arena.m_nodeCapacity);
    m_edges.UseSpan(arena.m_edges, arena.m_edgeCapacity);
}

SegGraph::~SegGraph() = default;

SegGraph::GNode* SegGraph::AddNode()
{
    GNode* node = m_nodes.Take();
    node->m_first = nullptr;
    node->m_parent = nullptr;
    node->m_next = nullptr;
    node->m_isSource = 0;
    node->m_queued = 0;
    node->m_timeStamp = 0;
    node->m_distance = kInfiniteDistance;
    node->m_terminalCap = 0;
    return node;
}

void SegGraph::AddEdge(GNode* from, GNode* to, captype capacity, captype reverseCapacity)
{
    // An edge and its sister trade residual capacity, so their sum is what must fit.
    if (capacity < 0 || reverseCapacity < 0 ||
        int64_t(capacity) + int64_t(reverseCapacity) > s_maxCap)
        ThrowCapacityOverflow(VX_LOC);

    Edge* e = m_edges.Take();
    Edge* sister = m_edges.Take();
    e->m_head = to;
    e->m_sister = sister;
    e->m_residual = capacity;
    e->m_next = from->m_first;
    from->m_first = e;

    sister->m_head = from;
    sister->m_sister = e;
    sister->m_residual = reverseCapacity;
    sister->m_next = to->m_first;
    to->m_first = sister;
}

void SegGraph::AddTerminalWeights(GNode* node, captype sourceCapacity, captype sinkCapacity)
{
    // The flag and the magnitude hold the net capacity; the part that both links share is
    // pushed at once and counted in the flow.
    int64_t cap = node->m_terminalCap;
    double shared;
    if (node->m_isSource) {
        cap += int64_t(sourceCapacity) - int64_t(sinkCapacity);
        shared = sinkCapacity;
    } else {
        cap += int64_t(sinkCapacity) - int64_t(sourceCapacity);
        shared = sourceCapacity;
    }
    bool flip = cap < 0;
    if (flip) {
        shared += double(cap);
        cap = -cap;
    }
    if (cap > s_maxCap)
        ThrowCapacityOverflow(VX_LOC);

    m_flow += shared;
    if (flip)
        node->m_isSource = !node->m_isSource;
    node->m_terminalCap = captype(cap);
}

void SegGraph::Enqueue(GNode* node)
{
    if (node->m_queued)
        return;
    node->m_queued = 1;
    node->m_next = nullptr;
    if (m_queueTail)
        m_queueTail->m_next = node;
    else
        m_queueHead = node;
    m_queueTail = node;
}

SegGraph::GNode* SegGraph::Dequeue()
{
    GNode* node = m_queueHead;
    if (!node)
        return nullptr;
    m_queueHead = node->m_next;
    if (!m_queueHead)
        m_queueTail = nullptr;
    node->m_next = nullptr;
    node->m_queued = 0;
    return node;
}

double SegGraph::RunFlow()
{
    m_nodes.StartScan();
    while (GNode* node = m_nodes.ScanNext()) {
        if (node->m_terminalCap != 0) {
            node->m_parent = &ms_terminalMark;
            node->m_distance = 1;
            node->m_timeStamp = m_time;
            Enqueue(node);
        }
    }

    GNode* current = nullptr;
    for (;;) {
        GNode* i = current;
        if (!i) {
            do {
                i = Dequeue();
            } while (i && !i->m_parent);
            if (!i)
                break;
        }

        // Grow the tree of i until an edge reaches the other tree; the middle edge always
        // leads from the source tree to the sink tree.
        Edge* middle = nullptr;
        if (i->m_isSource) {
            for (Edge* e = i->m_first; e; e = e->m_next) {
                if (e->m_residual == 0)
                    continue;
                GNode* j = e->m_head;
                if (!j->m_parent) {
                    j->m_isSource = 1;
                    j->m_parent = e->m_sister;
                    j->m_timeStamp = i->m_timeStamp;
                    j->m_distance = i->m_distance + 1;
                    Enqueue(j);
                } else if (!j->m_isSource) {
                    middle = e;
                    break;
                } else if (j->m_timeStamp <= i->m_timeStamp && j->m_distance > i->m_distance) {
                    j->m_parent = e->m_sister;
                    j->m_timeStamp = i->m_timeStamp;
                    j->m_distance = i->m_distance + 1;
                }
            }
        } else {
            for (Edge* e = i->m_first; e; e = e->m_next) {
                if (e->m_sister->m_residual == 0)
                    continue;
                GNode* j = e->m_head;
                if (!j->m_parent) {
                    j->m_isSource = 0;
                    j->m_parent = e->m_sister;
                    j->m_timeStamp = i->m_timeStamp;
                    j->m_distance = i->m_distance + 1;
                    Enqueue(j);
                } else if (j->m_isSource) {
                    middle = e->m_sister;
                    break;
                } else if (j->m_timeStamp <= i->m_timeStamp && j->m_distance > i->m_distance) {
                    j->m_parent = e->m_sister;
                    j->m_timeStamp = i->m_timeStamp;
                    j->m_distance = i->m_distance + 1;
                }
            }
        }

        ++m_time;

        if (!middle) {
            current = nullptr;
            continue;
        }

        // i keeps growing after the repair if it is still in a tree; marking it queued keeps
        // the adoption from appending it a second time.
        i->m_queued = 1;
        AugmentPath(middle);
        while (!m_orphansA.empty()) {
            HandleOrphan(m_orphansA.pop_front());
            while (!m_orphansB.empty())
                HandleOrphan(m_orphansB.pop_front());
        }
        i->m_queued = 0;
        current = i->m_parent ? i : nullptr;
    }

    SettleFreeNodes();
    return m_flow;
}

void SegGraph::SettleFreeNodes()
{
    // A free node keeps the side of the tree it last belonged to. Left at that, a free node on
    // the source side could still have residual capacity toward a free node on the sink side,
    // and the flags would describe a cut dearer than the flow. Everything such a node reaches
    // joins the source side; no sink-tree node can be reached, so the cut stays minimal.
    m_nodes.StartScan();
    while (GNode* node = m_nodes.ScanNext()) {
        if (!node->m_parent && node->m_isSource)
            Enqueue(node);
    }
    while (GNode* i = Dequeue()) {
        for (Edge* e = i->m_first; e; e = e->m_next) {
            GNode* j = e->m_head;
            if (e->m_residual != 0 && !j->m_isSource) {
                j->m_isSource = 1;
                Enqueue(j);
            }
        }
    }
}

void SegGraph::AugmentPath(Edge* middle)
{
    captype bottleneck = middle->m_residual;

    for (GNode* n = middle->m_sister->m_head;;) {
        Edge* p = n->m_parent;
        if (p == &ms_terminalMark) {
            if (n->m_terminalCap < bottleneck)
                bottleneck = n->m_terminalCap;
            break;
        }
        if (p->m_sister->m_residual < bottleneck)
            bottleneck = p->m_sister->m_residual;
        n = p->m_head;
    }
    for (GNode* n = middle->m_head;;) {
        Edge* p = n->m_parent;
        if (p == &ms_terminalMark) {
            if (n->m_terminalCap < bottleneck)
                bottleneck = n->m_terminalCap;
            break;
        }
        if (p->m_residual < bottleneck)
            bottleneck = p->m_residual;
        n = p->m_head;
    }

    m_flow += bottleneck;
    middle->m_residual -= bottleneck;
    middle->m_sister->m_residual += bottleneck;

    for (GNode* n = middle->m_sister->m_head;;) {
        Edge* p = n->m_parent;
        if (p == &ms_terminalMark) {
            n->m_terminalCap -= bottleneck;
            if (n->m_terminalCap == 0) {
                n->m_parent = &ms_orphanMark;
                m_orphansA.push_front(n);
            }
            break;
        }
        p->m_residual += bottleneck;
        p->m_sister->m_residual -= bottleneck;
        GNode* parent = p->m_head;
        if (p->m_sister->m_residual == 0) {
            n->m_parent = &ms_orphanMark;
            m_orphansA.push_front(n);
        }
        n = parent;
    }
    for (GNode* n = middle->m_head;;) {
        Edge* p = n->m_parent;
        if (p == &ms_terminalMark) {
            n->m_terminalCap -= bottleneck;
            if (n->m_terminalCap == 0) {
                n->m_parent = &ms_orphanMark;
                m_orphansA.push_front(n);
            }
            break;
        }
        p->m_residual -= bottleneck;
        p->m_sister->m_residual += bottleneck;
        GNode* parent = p->m_head;
        if (p->m_residual == 0) {
            n->m_parent = &ms_orphanMark;
            m_orphansA.push_front(n);
        }
        n = parent;
    }
}

void SegGraph::HandleOrphan(GNode* orphan)
{
    const int32_t now = m_time;
    const bool source = orphan->m_isSource != 0;
    auto capToward = [source](const Edge* e) {
        return source ? e->m_sister->m_residual : e->m_residual;
    };

    Edge* best = nullptr;
    int32_t bestDistance = kInfiniteDistance;
    for (Edge* e = orphan->m_first; e; e = e->m_next) {
        if (capToward(e) == 0)
            continue;
        GNode* j = e->m_head;
        if ((j->m_isSource != 0) != source || !j->m_parent || j->m_parent == &ms_orphanMark)
            continue;

        // Walk to a node whose distance is known to be current: one stamped in this round or
        // one hanging on its terminal.
        GNode* k = j;
        int32_t steps = 1;
        bool rooted = true;
        while (k->m_timeStamp != now && k->m_parent != &ms_terminalMark) {
            if (!k->m_parent || k->m_parent == &ms_orphanMark) {
                rooted = false;
                break;
            }
            k = k->m_parent->m_head;
            ++steps;
        }
        if (!rooted)
            continue;

        int32_t d = steps + k->m_distance;
        if (d < bestDistance) {
            best = e;
            bestDistance = d;
        }

        // Stamp the path just walked so later searches in this round stop early.
        if (j->m_timeStamp != now && j->m_parent != &ms_terminalMark) {
            GNode* n = j;
            int32_t dist = d - 1;
            while (n->m_timeStamp != now && n->m_parent != &ms_terminalMark) {
                n->m_timeStamp = now;
                n->m_distance = dist--;
                n = n->m_parent->m_head;
            }
            n->m_timeStamp = now;
        } else {
            j->m_timeStamp = now;
        }
    }

    if (best) {
        orphan->m_parent = best;
        orphan->m_distance = bestDistance;
        orphan->m_timeStamp = now;
        return;
    }

    orphan->m_parent = nullptr;
    for (Edge* e = orphan->m_first; e; e = e->m_next) {
        GNode* j = e->m_head;
        if ((j->m_isSource != 0) != source || !j->m_parent)
            continue;
        if (capToward(e) != 0 && !j->m_queued)
            Enqueue(j);
        if (j->m_parent == e->m_sister) {
            j->m_parent = &ms_orphanMark;
            m_orphansB.push_back(j);
        }
    }
}
