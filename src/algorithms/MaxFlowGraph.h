#pragma once

#include <boost/pool/object_pool.hpp>

#include <cstddef>
#include <cstdint>
#include <future>
#include <new>

// A singly linked list whose cells come from a pool owned by the list. Popped cells are kept
// on a spare chain and handed out again before the pool is asked: boost's object_pool frees
// in address order, which walks its whole free list, and the orphan lists of a large cut pop
// and push millions of times.
template <class T>
class FastListDeque
{
public:
    struct MyNode
    {
        T m_value;
        MyNode* m_next;
    };

    FastListDeque()
    {
        m_head = m_pool.malloc();
        if (!m_head)
            throw std::bad_alloc();
        m_head->m_next = nullptr;
        m_last = m_head;
    }
    FastListDeque(const FastListDeque&) = delete;
    FastListDeque& operator=(const FastListDeque&) = delete;

    bool empty() const { return m_head->m_next == nullptr; }

    void push_front(const T& value)
    {
        MyNode* cell = NewCell(value);
        cell->m_next = m_head->m_next;
        m_head->m_next = cell;
        if (m_last == m_head)
            m_last = cell;
    }

    void push_back(const T& value)
    {
        MyNode* cell = NewCell(value);
        cell->m_next = nullptr;
        m_last->m_next = cell;
        m_last = cell;
    }

    // The list must not be empty.
    T pop_front()
    {
        MyNode* cell = m_head->m_next;
        m_head->m_next = cell->m_next;
        if (m_last == cell)
            m_last = m_head;
        T value = cell->m_value;
        cell->m_next = m_spare;
        m_spare = cell;
        return value;
    }

private:
    MyNode* NewCell(const T& value)
    {
        MyNode* cell = m_spare;
        if (cell)
            m_spare = cell->m_next;
        else if (!(cell = m_pool.malloc()))
            throw std::bad_alloc();
        cell->m_value = value;
        return cell;
    }

    boost::object_pool<MyNode> m_pool;
    MyNode* m_head = nullptr;
    MyNode* m_last = nullptr;
    MyNode* m_spare = nullptr;
};

// Minimum s-t cut by the Boykov-Kolmogorov augmenting-path method: two search trees grown from
// the terminals, kept across augmentations and repaired by adopting orphans. Built, flowed once,
// read and destroyed by one caller on one thread.
//
// Residual capacities are 32-bit. A capacity that would not fit (a negative edge capacity, an
// edge pair whose two capacities sum beyond 2^31 - 1, or a net terminal capacity beyond that)
// raises LOGICAL_ERROR instead of wrapping, so a cut is never computed on a corrupted graph.
class SegGraph
{
public:
    using captype = int32_t;

    struct GNode;

    struct Edge
    {
        GNode* m_head;
        Edge* m_sister;
        Edge* m_next;
        captype m_residual;
    };

    struct GNode
    {
        Edge* m_first;
        Edge* m_parent;
        GNode* m_next;
        uint8_t m_isSource; // side of the cut; also the terminal that m_terminalCap links to
        uint8_t m_queued;
        int32_t m_timeStamp;
        int32_t m_distance;
        captype m_terminalCap;
    };

    static constexpr int32_t kInfiniteDistance = 2147483647;
    static constexpr size_t kNodesPerBlock = 512;
    static constexpr size_t kEdgesPerBlock = 1024;

    // Room for the nodes and edges of graphs built one after another, each after the last is
    // gone. Address space for the largest graph is set aside at once and a page is backed
    // only once a graph first writes it; later graphs reuse the pages earlier ones wrote.
    // Where the address space cannot be had, the graphs use the heap.
    class Arena
    {
    public:
        Arena(size_t maxNodes, size_t maxEdgePairs);
        ~Arena();
        Arena(const Arena&) = delete;
        Arena& operator=(const Arena&) = delete;

        bool Holds(size_t nodes, size_t edgePairs) const
        {
            return nodes <= m_nodeCapacity && edgePairs <= m_edgeCapacity / 2;
        }
        // The bytes of the pages graphs have been promised by BringIn, which stay backed.
        size_t BroughtInBytes() const
        {
            return m_nodesIn * sizeof(GNode) + m_edgesIn * sizeof(Edge);
        }

        // Brings in, on another thread, the pages that a graph of up to nodes nodes and
        // edgePairs edge pairs writes and that no earlier graph wrote, while this thread
        // builds the graph: fresh pages faulted in one by one by the graph's writes take a
        // large share of a large graph's building time. Does nothing beyond the arena's room.
        void BringIn(size_t nodes, size_t edgePairs);

    private:
        friend class SegGraph;
        std::future<void> m_ahead;
        size_t m_nodesIn = 0;
        size_t m_edgesIn = 0;
        void* m_memory = nullptr;
        size_t m_bytes = 0;
        GNode* m_nodes = nullptr;
        size_t m_nodeCapacity = 0;
        Edge* m_edges = nullptr;
        size_t m_edgeCapacity = 0;
    };

    SegGraph();
    // A graph whose nodes and edges go in the arena while it has room and on the heap after.
    // The arena must outlive the graph and serve no other graph meanwhile.
    explicit SegGraph(Arena& arena);
    ~SegGraph();
    SegGraph(const SegGraph&) = delete;
    SegGraph& operator=(const SegGraph&) = delete;

    // A node with no edges, no parent, on the sink side, with no terminal capacity.
    GNode* AddNode();
    // The edge from -> to with the capacity and its sister to -> from with the reverse one,
    // each put first in its own node's list.
    void AddEdge(GNode* from, GNode* to, captype capacity, captype reverseCapacity);
    // Adds capacity from the source and to the sink; any number of times per node.
    void AddTerminalWeights(GNode* node, captype sourceCapacity, captype sinkCapacity);
    // The maximum flow, which is the capacity of the minimum cut. Once per graph. Afterwards
    // every node tells its side: nodes in a tree the tree's, free nodes the side of the tree
    // they last belonged to, except that whatever a free source-side node can still push
    // flow to joins the source side too, so that the sides always describe a minimum cut.
    double RunFlow();

    static bool IsSourceSide(const GNode* node) { return node->m_isSource != 0; }

    double GetFlow() const { return m_flow; }

private:
    // Items handed out in allocation order and freed only with the store: first from a span
    // of memory the store was given, if any, then from blocks of N it allocates.
    template <class T, size_t N>
    class BlockStore
    {
    public:
        struct Block
        {
            T* m_start;
            T* m_nextFree;
            T* m_end;
            Block* m_next;
        };

        BlockStore() = default;
        BlockStore(const BlockStore&) = delete;
        BlockStore& operator=(const BlockStore&) = delete;
        ~BlockStore()
        {
            Block* b = m_firstBlock;
            while (b) {
                Block* next = b->m_next;
                if (b != &m_span)
                    delete static_cast<OwnedBlock*>(b);
                b = next;
            }
        }

        // Items first come from the n at first; only before any is taken.
        void UseSpan(T* first, size_t n)
        {
            if (m_firstBlock || n == 0)
                return;
            m_span = Block{first, first, first + n, nullptr};
            m_firstBlock = m_lastBlock = &m_span;
        }

        T* Take()
        {
            Block* b = m_lastBlock;
            if (!b || b->m_nextFree == b->m_end)
                b = Grow();
            return b->m_nextFree++;
        }

        void StartScan()
        {
            m_scanBlock = m_firstBlock;
            m_scanItem = m_scanBlock ? m_scanBlock->m_start : nullptr;
        }

        T* ScanNext()
        {
            while (m_scanBlock) {
                if (m_scanItem < m_scanBlock->m_nextFree)
                    return m_scanItem++;
                m_scanBlock = m_scanBlock->m_next;
                m_scanItem = m_scanBlock ? m_scanBlock->m_start : nullptr;
            }
            return nullptr;
        }

    private:
        struct OwnedBlock : Block
        {
            T m_items[N];
        };

        Block* Grow()
        {
            auto* b = new OwnedBlock;
            b->m_start = b->m_items;
            b->m_nextFree = b->m_items;
            b->m_end = b->m_items + N;
            b->m_next = nullptr;
            if (m_lastBlock)
                m_lastBlock->m_next = b;
            else
                m_firstBlock = b;
            m_lastBlock = b;
            return b;
        }

        Block m_span{};
        Block* m_firstBlock = nullptr;
        Block* m_lastBlock = nullptr;
        Block* m_scanBlock = nullptr;
        T* m_scanItem = nullptr;
    };

    void Enqueue(GNode* node);
    GNode* Dequeue();
    void AugmentPath(Edge* middle);
    void HandleOrphan(GNode* orphan);
    void SettleFreeNodes();

    static Edge ms_terminalMark;
    static Edge ms_orphanMark;

    GNode* m_queueHead = nullptr;
    GNode* m_queueTail = nullptr;
    FastListDeque<GNode*> m_orphansA;
    FastListDeque<GNode*> m_orphansB;
    BlockStore<GNode, kNodesPerBlock> m_nodes;
    BlockStore<Edge, kEdgesPerBlock> m_edges;
    int32_t m_time = 0;
    double m_flow = 0.0;
};
