/*
 * Runs SegGraph on small hand-built graphs and on seeded random grids, then checks the flow value,
 * the side of each node and a few internal fields such as m_parent and m_distance. A graph gets
 * its nodes first, then edge pairs and terminal weights, then RunFlow, after which IsSourceSide
 * describes the cut. For the random grids MakeGrid yields plain arrays that feed both SegGraph and
 * Boost's solver, so the two work on identical input. The arena tests build one such grid on the
 * heap and in arenas of differing room and compare the results node by node.
 */
#include "algorithms/MaxFlowGraph.h"

#include "foundation/VxException.h"

// Boost's own search trips GCC's uninitialised-use analysis; the reference is not our code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace {

using Node = SegGraph::GNode;

TEST(MaxFlow, EmptyGraphHasNoFlow)
{
    SegGraph g;
    EXPECT_EQ(g.RunFlow(), 0.0);
}

TEST(MaxFlow, TerminalWeightsKeepNetCapacityAndSharedFlow)
{
    SegGraph g;
    Node* n = g.AddNode();
    // Source and sink weights on one node cancel at once: min(5, 3) = 3 passes straight through
    // and is booked as flow, leaving 2 on the source side. GetFlow therefore reports 3 before any
    // search has run.
    g.AddTerminalWeights(n, 5, 3);
    EXPECT_TRUE(SegGraph::IsSourceSide(n));
    EXPECT_EQ(n->m_terminalCap, 2);
    EXPECT_EQ(g.GetFlow(), 3.0);

    // The new sink weight 4 meets the 2 left from the source. Another 2 becomes flow, 3 + 2 = 5,
    // and 2 remains towards the sink. m_terminalCap holds the size of the remainder in both cases;
    // the side flag tells its direction.
    g.AddTerminalWeights(n, 0, 4);
    EXPECT_FALSE(SegGraph::IsSourceSide(n));
    EXPECT_EQ(n->m_terminalCap, 2);
    EXPECT_EQ(g.GetFlow(), 5.0);
    // With a single node and only sink capacity left there is no path to find, so the search must
    // keep the 5 already booked and add nothing.
    EXPECT_EQ(g.RunFlow(), 5.0);
    EXPECT_FALSE(SegGraph::IsSourceSide(n));
}

TEST(MaxFlow, BalancedTerminalsLeaveTheNodeFree)
{
    {
        SegGraph g;
        Node* n = g.AddNode();
        g.AddTerminalWeights(n, 7, 7);
        EXPECT_EQ(n->m_terminalCap, 0);
        EXPECT_EQ(g.RunFlow(), 7.0);
        // Nothing ties the node to either terminal after 7 and 7 cancel, and a node that no tree
        // reaches counts as sink side.
        EXPECT_FALSE(SegGraph::IsSourceSide(n));
    }
    {
        // Reached through an edge from the source tree, it follows that tree.
        SegGraph g;
        Node* a = g.AddNode();
        Node* n = g.AddNode();
        g.AddTerminalWeights(a, 4, 0);
        g.AddTerminalWeights(n, 7, 7);
        // The edge gives n a way to be reached but no further flow: n has no sink capacity left,
        // so a's 4 has nowhere to go and the total stays 7.
        g.AddEdge(a, n, 3, 3);
        EXPECT_EQ(g.RunFlow(), 7.0);
        EXPECT_TRUE(SegGraph::IsSourceSide(n));
    }
}

TEST(MaxFlow, TwoNodesJoinedByOneEdgePair)
{
    SegGraph g;
    Node* a = g.AddNode();
    Node* b = g.AddNode();
    g.AddEdge(a, b, 10, 10);
    g.AddTerminalWeights(a, 30, 0);
    g.AddTerminalWeights(b, 0, 20);
    // The edge is the bottleneck, min(30, 10, 20) = 10. Both ends keep terminal capacity, 20 at a
    // and 10 at b, which is why each stays on its own side.
    EXPECT_EQ(g.RunFlow(), 10.0);
    EXPECT_TRUE(SegGraph::IsSourceSide(a));
    EXPECT_FALSE(SegGraph::IsSourceSide(b));
}

TEST(MaxFlow, NodesKeepTheSideTheyLastBelongedTo)
{
    SegGraph g;
    Node* a = g.AddNode();
    Node* b = g.AddNode();
    Node* c = g.AddNode();
    Node* lonely = g.AddNode();
    g.AddTerminalWeights(a, 10, 0);
    g.AddTerminalWeights(c, 0, 10);
    // Both edges hold 3, so the one path a->b->c saturates them together and cuts b off from
    // either tree. Terminals of 10 are wide enough to stay unsaturated.
    g.AddEdge(a, b, 3, 0);
    g.AddEdge(b, c, 3, 0);
    EXPECT_EQ(g.RunFlow(), 3.0);
    EXPECT_TRUE(SegGraph::IsSourceSide(a));
    // b joined the source tree and lost its parent when a->b saturated; nobody adopted it.
    EXPECT_EQ(b->m_parent, nullptr);
    // With b on the source side only b->c is cut, which costs 3 and equals the flow.
    EXPECT_TRUE(SegGraph::IsSourceSide(b));
    EXPECT_FALSE(SegGraph::IsSourceSide(c));
    EXPECT_FALSE(SegGraph::IsSourceSide(lonely));
}

// b ends free on the source side and g free on the sink side, with b->g unused. Left at their
// last sides they would cut b->g (5 more than the flow); g must follow b.
TEST(MaxFlow, FreeNodesNeverCutAnEdgeWithResidualCapacity)
{
    SegGraph g;
    Node* a = g.AddNode();
    Node* c = g.AddNode();
    Node* k = g.AddNode();
    Node* h = g.AddNode();
    Node* b = g.AddNode();
    Node* gn = g.AddNode();
    g.AddTerminalWeights(a, 10, 0);
    g.AddTerminalWeights(c, 0, 10);
    g.AddTerminalWeights(k, 0, 10);
    g.AddTerminalWeights(h, 10, 0);
    g.AddEdge(a, b, 3, 0);
    g.AddEdge(b, c, 3, 0);
    g.AddEdge(h, gn, 3, 0);
    g.AddEdge(gn, k, 3, 0);
    // Added between two separate chains, a->b->c and h->gn->k, each of which carries 3. With b on
    // the source side and gn on the sink side the cut would be b->c 3, h->gn 3 and this edge 5, so
    // 11 against a flow of 6.
    g.AddEdge(b, gn, 5, 0);
    EXPECT_EQ(g.RunFlow(), 6.0);
    EXPECT_EQ(b->m_parent, nullptr);
    EXPECT_EQ(gn->m_parent, nullptr);
    EXPECT_TRUE(SegGraph::IsSourceSide(b));
    // Moving gn to the source side cuts b->c and gn->k instead, 3 + 3 = 6, which matches the flow.
    EXPECT_TRUE(SegGraph::IsSourceSide(gn));
    EXPECT_FALSE(SegGraph::IsSourceSide(c));
    EXPECT_FALSE(SegGraph::IsSourceSide(k));
}

// The orphan o loses its parent p2 and has two candidates at the same distance: p1 and r.
// The edge added last comes first in o's list and wins.
TEST(MaxFlow, OrphanAdoptsTheFirstOfEqualCandidates)
{
    for (bool rLast : {false, true}) {
        SCOPED_TRACE(rLast ? "r added last" : "p1 added last");
        SegGraph g;
        Node* r = g.AddNode();
        Node* p1 = g.AddNode();
        Node* p2 = g.AddNode();
        Node* o = g.AddNode();
        Node* t = g.AddNode();
        // r has less terminal capacity than p1, 1 against 5, yet wins when its edge is added last.
        // The choice rests on distance and list order, not on how much a candidate can supply.
        g.AddTerminalWeights(r, 1, 0);
        g.AddTerminalWeights(p1, 5, 0);
        g.AddTerminalWeights(p2, 5, 0);
        g.AddTerminalWeights(t, 0, 100);
        if (rLast) {
            g.AddEdge(p1, o, 10, 0);
            g.AddEdge(r, o, 10, 0);
        } else {
            g.AddEdge(r, o, 10, 0);
            g.AddEdge(p1, o, 10, 0);
        }
        // The path p2->o->t carries 5, which uses up both p2's terminal weight and the edge o->t.
        // p2 loses its link to the source, and o is orphaned with it.
        g.AddEdge(p2, o, 10, 0);
        g.AddEdge(o, t, 5, 0);
        EXPECT_EQ(g.RunFlow(), 5.0);
        // An ASSERT, since the next line dereferences the parent and must not run on null.
        ASSERT_NE(o->m_parent, nullptr);
        EXPECT_EQ(o->m_parent->m_head, rLast ? r : p1);
        // The link to the terminal counts as a step: the adopted parent is at 1, so o is at 2.
        EXPECT_EQ(o->m_distance, 2);
    }
}

// Capacities beyond 16 bits are carried exactly; ones that cannot be held raise an error
// instead of wrapping.
TEST(MaxFlow, CapacitiesAreThirtyTwoBitAndNeverWrap)
{
    {
        SegGraph g;
        Node* a = g.AddNode();
        Node* b = g.AddNode();
        g.AddTerminalWeights(a, 100000, 0);
        // Repeated calls add up, here to 200000, so neither terminal is the limit and the edge's
        // 70000 decides the flow.
        g.AddTerminalWeights(a, 100000, 0);
        g.AddTerminalWeights(b, 0, 150000);
        g.AddEdge(a, b, 70000, 40000);
        EXPECT_EQ(g.RunFlow(), 70000.0);
        EXPECT_TRUE(SegGraph::IsSourceSide(a));
        EXPECT_FALSE(SegGraph::IsSourceSide(b));
    }
    {
        SegGraph g;
        Node* a = g.AddNode();
        Node* b = g.AddNode();
        const int32_t big = 2147483647;
        EXPECT_THROW(g.AddEdge(a, b, -1, 0), ErrorException);
        // Pushing flow one way adds the same amount to the residual of the other way, so a single
        // direction can grow to cap + rev. That sum has to fit in 32 bits, and big + 1 does not.
        EXPECT_THROW(g.AddEdge(a, b, big, 1), ErrorException);
        // The refused calls must leave no half-linked edge behind in the node's list.
        EXPECT_EQ(a->m_first, nullptr);
        // The sum is exactly big, the largest pair that is accepted.
        g.AddEdge(a, b, big - 5, 5);

        g.AddTerminalWeights(a, big, 0);
        double before = g.GetFlow();
        // A refused weight must change neither the node's remainder nor the booked flow, so the
        // graph stays usable for the run below.
        EXPECT_THROW(g.AddTerminalWeights(a, 1, 0), ErrorException);
        EXPECT_EQ(a->m_terminalCap, big);
        EXPECT_EQ(g.GetFlow(), before);
        g.AddTerminalWeights(b, 0, big);
        EXPECT_EQ(g.RunFlow(), double(big - 5));
    }
}

// ---- Random grid graphs against Boost's implementation ----

struct GridCase
{
    // Capacity bounds are inclusive and start at 0, so edges and terminals of zero capacity do
    // occur. terminalDensity is the chance of a weight, drawn separately for source and sink, so a
    // node may get both, one or neither.
    int width;
    int height;
    bool eightConnected;
    int32_t maxEdge;
    int32_t maxTerminal;
    double terminalDensity;
    unsigned seed;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// test names and failures, in place of raw bytes.
void PrintTo(const GridCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << (c.eightConnected ? " 8-conn" : " 4-conn")
        << " edges<=" << c.maxEdge << " terminals<=" << c.maxTerminal << " seed " << c.seed;
}

// An edge pair between two node indices: cap runs from->to and rev runs to->from.
struct BuiltEdge
{
    int from;
    int to;
    int32_t cap;
    int32_t rev;
};

// source and sink are indexed by node number, y * width + x; in a grid 7 wide, node (2, 1) is 9.
struct RandomGrid
{
    std::vector<BuiltEdge> edges;
    std::vector<int32_t> source;
    std::vector<int32_t> sink;
};

// Draws all terminals first and the edges after them from one generator. Adding, removing or
// reordering a draw changes everything that follows for the same seed.
RandomGrid MakeGrid(const GridCase& c)
{
    std::mt19937 rng(c.seed);
    std::uniform_int_distribution<int32_t> edgeCap(0, c.maxEdge);
    std::uniform_int_distribution<int32_t> termCap(0, c.maxTerminal);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    RandomGrid g;
    int n = c.width * c.height;
    g.source.assign(n, 0);
    g.sink.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        if (coin(rng) < c.terminalDensity)
            g.source[i] = termCap(rng);
        if (coin(rng) < c.terminalDensity)
            g.sink[i] = termCap(rng);
    }
    // Right, down-right, down and down-left: half of the eight neighbours, so each adjacent pair
    // is visited once, from one end. Steps 1 and 3 are the diagonals that a 4-connected grid
    // skips.
    const int dx[] = {1, 1, 0, -1};
    const int dy[] = {0, 1, 1, 1};
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            for (int k = 0; k < 4; ++k) {
                if (!c.eightConnected && (k == 1 || k == 3))
                    continue;
                int qx = x + dx[k], qy = y + dy[k];
                // dy is never negative, so qy needs no lower check.
                if (qx < 0 || qx >= c.width || qy >= c.height)
                    continue;
                // Braced initialisers are evaluated left to right, so cap is drawn before rev. As
                // arguments of an ordinary call the two draws could come in either order.
                g.edges.push_back({y * c.width + x, qy * c.width + qx, edgeCap(rng), edgeCap(rng)});
            }
    return g;
}

// Solves the same grid with explicit terminals: nodes 0 to n - 1 are the grid, n is the source and
// n + 1 the sink. The overload called at the end takes its maps from the graph's own properties,
// so each property in the type is needed.
double BoostFlow(const RandomGrid& grid)
{
    using namespace boost;
    using Traits = adjacency_list_traits<vecS, vecS, directedS>;
    using Graph =
        adjacency_list<vecS, vecS, directedS,
                       property<vertex_color_t, default_color_type,
                                property<vertex_distance_t, long,
                                         property<vertex_predecessor_t, Traits::edge_descriptor>>>,
                       property<edge_capacity_t, long,
                                property<edge_residual_capacity_t, long,
                                         property<edge_reverse_t, Traits::edge_descriptor>>>>;

    int n = int(grid.source.size());
    Graph g(n + 2);
    auto capacity = get(edge_capacity, g);
    auto reverse = get(edge_reverse, g);
    // Boost's algorithm needs a reverse edge for every edge, linked both ways, even where the
    // reverse capacity is 0 as for the terminals.
    auto addPair = [&](int u, int v, long cap, long rev) {
        auto e = add_edge(vertex(u, g), vertex(v, g), g).first;
        auto r = add_edge(vertex(v, g), vertex(u, g), g).first;
        capacity[e] = cap;
        capacity[r] = rev;
        reverse[e] = r;
        reverse[r] = e;
    };
    const int s = n, t = n + 1;
    for (const BuiltEdge& e : grid.edges)
        addPair(e.from, e.to, e.cap, e.rev);
    for (int i = 0; i < n; ++i) {
        // A node with both weights keeps both edges here and passes the shared part as s->i->t,
        // which SegGraph books in AddTerminalWeights. The totals still agree.
        if (grid.source[i])
            addPair(s, i, grid.source[i], 0);
        if (grid.sink[i])
            addPair(i, t, grid.sink[i], 0);
    }
    return double(boykov_kolmogorov_max_flow(g, vertex(s, g), vertex(t, g)));
}

class MaxFlowGrid : public ::testing::TestWithParam<GridCase>
{};

// Any cut is at least as large as any flow, so a cut equal to the flow proves both optimal. This
// checks the sides without comparing them to Boost's, as several minimum cuts may exist.
TEST_P(MaxFlowGrid, FlowEqualsBoostAndTheSidesFormAMinimumCut)
{
    const GridCase& c = GetParam();
    RandomGrid grid = MakeGrid(c);

    SegGraph g;
    std::vector<Node*> nodes;
    for (size_t i = 0; i < grid.source.size(); ++i)
        nodes.push_back(g.AddNode());
    for (const BuiltEdge& e : grid.edges)
        g.AddEdge(nodes[e.from], nodes[e.to], e.cap, e.rev);
    for (size_t i = 0; i < nodes.size(); ++i)
        g.AddTerminalWeights(nodes[i], grid.source[i], grid.sink[i]);
    double flow = g.RunFlow();

    EXPECT_EQ(flow, BoostFlow(grid));

    // The capacity of the cut the side flags describe must equal the flow.
    double cut = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        bool src = SegGraph::IsSourceSide(nodes[i]);
        // A source-side node is severed from the sink and pays its sink weight; a sink-side node
        // pays its source weight.
        cut += src ? grid.sink[i] : grid.source[i];
    }
    for (const BuiltEdge& e : grid.edges) {
        bool a = SegGraph::IsSourceSide(nodes[e.from]);
        bool b = SegGraph::IsSourceSide(nodes[e.to]);
        // Only the direction leaving the source side counts: with cap 3 and rev 8 the pair adds 3
        // if from is the source-side end, 8 if to is, and nothing if both share a side.
        if (a && !b)
            cut += e.cap;
        if (b && !a)
            cut += e.rev;
    }
    EXPECT_EQ(cut, flow);
}

// The 1x1 grid has no edges, so its flow is just the smaller of its two terminal weights.
INSTANTIATE_TEST_SUITE_P(RandomGrids, MaxFlowGrid,
                         ::testing::Values(GridCase{1, 1, false, 10, 10, 1.0, 1u},
                                           GridCase{7, 5, false, 20, 30, 0.5, 2u},
                                           GridCase{33, 17, true, 1001, 8000, 0.1, 3u},
                                           GridCase{64, 64, true, 1001, 16016, 0.05, 4u},
                                           GridCase{80, 60, false, 50, 400, 0.3, 5u},
                                           GridCase{100, 100, true, 5, 20, 0.5, 6u},
                                           // Beyond 16 bits: a 16-bit graph would wrap here.
                                           GridCase{50, 40, true, 200000, 1000000, 0.2, 7u},
                                           GridCase{120, 90, true, 1001, 16016, 0.02, 8u}));

// The graph of grid built in g: its nodes, in the grid's order.
std::vector<Node*> BuildGrid(SegGraph& g, const RandomGrid& grid)
{
    // Nodes, edges and terminals go in with the same order on each call. Edge order decides ties
    // in the search, so a different order could give another, equally small cut.
    std::vector<Node*> nodes;
    for (size_t i = 0; i < grid.source.size(); ++i)
        nodes.push_back(g.AddNode());
    for (const BuiltEdge& e : grid.edges)
        g.AddEdge(nodes[size_t(e.from)], nodes[size_t(e.to)], e.cap, e.rev);
    for (size_t i = 0; i < nodes.size(); ++i)
        g.AddTerminalWeights(nodes[i], grid.source[i], grid.sink[i]);
    return nodes;
}

// A graph in an arena flows and cuts exactly as on the heap, node for node, whether the arena
// holds all of it, only its first nodes and edges, none of it, or pages an earlier graph wrote.
TEST(MaxFlowArena, GraphFlowsAndCutsAsOnTheHeap)
{
    const RandomGrid grid = MakeGrid(GridCase{64, 64, true, 1001, 16016, 0.05, 4u});
    const RandomGrid earlierGrid = MakeGrid(GridCase{60, 50, true, 1001, 16016, 0.3, 9u});
    const size_t n = grid.source.size();
    const size_t pairs = grid.edges.size();

    SegGraph heap;
    const std::vector<Node*> heapNodes = BuildGrid(heap, grid);
    const double flow = heap.RunFlow();
    std::vector<bool> sides;
    for (Node* node : heapNodes)
        sides.push_back(SegGraph::IsSourceSide(node));

    struct Case
    {
        // nodes and pairs are the room the arena is built with, not the size of the graph. This
        // grid has 4096 nodes and 16002 edge pairs.
        const char* name;
        size_t nodes;
        size_t pairs;
        bool afterAnother;
    };
    const Case cases[] = {
        {"room for all", n, pairs, false},
        // Past the room the rest comes from heap blocks, several of each.
        {"room for part", n / 3, pairs / 5, false},
        {"room for the nodes only", n, 0, false},
        {"no room", 0, 0, false},
        {"after an earlier graph", n, 4 * n, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the graphs so that it outlives them.
        SegGraph::Arena arena(c.nodes, c.pairs);
        if (c.afterAnother) {
            arena.BringIn(earlierGrid.source.size(), earlierGrid.edges.size());
            // Destroyed at the end of this block, so the two graphs never use the arena at the
            // same time. Its 3000 nodes and 11672 pairs fit in the room of 4096 and 16384.
            SegGraph earlier(arena);
            BuildGrid(earlier, earlierGrid);
            earlier.RunFlow();
        }
        // The counts are those of the graph to come and may exceed the arena's room, as in the
        // case with no room at all.
        arena.BringIn(n, pairs);
        SegGraph g(arena);
        const std::vector<Node*> nodes = BuildGrid(g, grid);
        EXPECT_EQ(g.RunFlow(), flow);
        // Counted rather than checked per node, so a mismatch gives one failure instead of
        // thousands.
        size_t differing = 0;
        for (size_t i = 0; i < n; ++i)
            differing += SegGraph::IsSourceSide(nodes[i]) != sides[i];
        EXPECT_EQ(differing, 0u);
    }
}

} // namespace
