// How one side of the app's PipeWire node keeps its links to its device as the registry tells
// of ports and links coming and going: played against a small simulated graph, no server.
#include "pipewire/LinkBook.h"
#include "pipewire/LinkPlan.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using tarnwick::pipewire::LinkBook;
using tarnwick::pipewire::planLinks;

namespace
{
using Pair = LinkBook::Pair;
const std::vector<uint32_t> appInputs { 20, 21 };

// The graph as the app's mirror sees it, with the server a step behind: links asked for appear
// when the server gets round to them, links dropped stay listed until it has removed them.
struct Graph
{
    std::set<Pair> links;
    std::vector<Pair> coming, going;

    void serverCatchesUp()
    {
        for (auto& p : coming)
            links.insert (p);
        for (auto& p : going)
            links.erase (p);
        coming.clear();
        going.clear();
    }
};

// One registry event, then the side reconciles, as Links does on every change of the mirror.
void reconcile (LinkBook& book, Graph& graph, const std::vector<uint32_t>& devicePorts)
{
    auto actions = book.reconcile (planLinks (devicePorts, appInputs), graph.links);
    for (auto& p : actions.drop)
        graph.going.push_back (p);
    for (auto& p : actions.make)
        graph.coming.push_back (p);
}
} // namespace

TEST (PipeWireLinkBook, AStereoDeviceWhosePortsComeOneAtATimeEndsWithEveryChannelLinked)
{
    // The server answers before the next port, between ports, or only at the end.
    for (const bool serverQuick : { true, false })
    {
        LinkBook book;
        Graph graph;
        reconcile (book, graph, {});
        reconcile (book, graph, { 10 });  // the left channel alone: a mono device, into both inputs
        if (serverQuick)
            graph.serverCatchesUp();
        reconcile (book, graph, { 10, 11 });  // the right channel comes
        reconcile (book, graph, { 10, 11 });  // and the mirror changes again before the server is done
        graph.serverCatchesUp();
        reconcile (book, graph, { 10, 11 });
        graph.serverCatchesUp();

        EXPECT_EQ (graph.links, (std::set<Pair> { { 10, 20 }, { 11, 21 } })) << "server quick: " << serverQuick;
        EXPECT_TRUE (graph.coming.empty() && graph.going.empty());
        const auto count = book.count();
        EXPECT_EQ (count.linked, 2u);
        EXPECT_EQ (count.planned, 2u);
    }
}

TEST (PipeWireLinkBook, MakesOnlyWhatIsMissingAndNeverTearsDownALinkStillWanted)
{
    LinkBook book;
    Graph graph;
    graph.links = { { 10, 20 } };  // already there: made by the session manager, or left from before
    auto actions = book.reconcile (planLinks ({ 10, 11 }, appInputs), graph.links);
    EXPECT_EQ (actions.make, (std::vector<Pair> { { 11, 21 } }));
    EXPECT_TRUE (actions.drop.empty());

    graph.links.insert ({ 11, 21 });
    actions = book.reconcile (planLinks ({ 10, 11 }, appInputs), graph.links);
    EXPECT_TRUE (actions.make.empty() && actions.drop.empty());
}

TEST (PipeWireLinkBook, ARefusedLinkIsAskedForAgainOnRetry)
{
    LinkBook book;
    Graph graph;
    const auto plan = planLinks ({ 10, 11 }, appInputs);
    book.reconcile (plan, graph.links);
    book.refused ({ 11, 21 });
    graph.links = { { 10, 20 } };

    auto actions = book.reconcile (plan, graph.links);
    EXPECT_TRUE (actions.make.empty()) << "asked again before the retry";
    EXPECT_EQ (book.count().refused, 1u);

    EXPECT_TRUE (book.retry());
    actions = book.reconcile (plan, graph.links);
    EXPECT_EQ (actions.make, (std::vector<Pair> { { 11, 21 } }));
    EXPECT_FALSE (book.retry());
}

TEST (PipeWireLinkBook, ALinkAPatchbayRemovesStaysRemovedUntilLinkedAgainByHand)
{
    LinkBook book;
    Graph graph;
    const auto plan = planLinks ({ 10, 11 }, appInputs);
    reconcile (book, graph, { 10, 11 });
    graph.serverCatchesUp();
    reconcile (book, graph, { 10, 11 });

    graph.links.erase ({ 10, 20 });  // the user unlinks it
    auto actions = book.reconcile (plan, graph.links);
    EXPECT_TRUE (actions.make.empty());
    EXPECT_EQ (book.count().removedElsewhere, 1u);

    graph.links.insert ({ 10, 20 });  // and links it again
    actions = book.reconcile (plan, graph.links);
    EXPECT_TRUE (actions.make.empty() && actions.drop.empty());
    EXPECT_EQ (book.count().linked, 2u);

    // A new device (or a new connection) starts over: everything wanted is made.
    book.clear();
    graph.links.clear();
    actions = book.reconcile (plan, graph.links);
    EXPECT_EQ (actions.make.size(), 2u);
}
