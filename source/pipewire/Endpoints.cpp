/*
 * Turns the graph's device lists into what the settings keep and show. findEndpoint resolves a
 * saved choice to a node, and endpointLabels makes each node's shown text distinct among its
 * direction's devices. listEndpoints combines both with the saved choices into rows. The functions
 * only read their arguments, so the same lists always give the same result.
 */
#include "Endpoints.h"

#include <algorithm>

namespace tarnwick::pipewire
{

const Graph::Node* findEndpoint (const std::vector<Graph::Node>& endpoints, const juce::String& chosen)
{
    // An empty choice matches nothing, even a node whose name is empty.
    if (chosen.isEmpty())
        return nullptr;

    // The whole name pass runs before the description pass, so a node whose name matches wins over
    // an earlier node whose description merely equals the choice.
    for (auto& node : endpoints)
        if (node.name == chosen)
            return &node;
    for (auto& node : endpoints)
        if (node.description == chosen)
            return &node;
    return nullptr;
}

juce::StringArray endpointLabels (const std::vector<Graph::Node>& endpoints)
{
    juce::StringArray descriptions;
    for (auto& node : endpoints)
        descriptions.add (node.description.isNotEmpty() ? node.description : node.name);

    // Labels start as a copy of the descriptions, so each unshared description stays as it is;
    // each pass of the loop sets only entry i.
    auto labels = descriptions;
    for (size_t i = 0; i < endpoints.size(); ++i)
    {
        const auto& label = descriptions[(int) i];
        std::vector<size_t> group;
        for (size_t j = 0; j < endpoints.size(); ++j)
            if (descriptions[(int) j] == label)
                group.push_back (j);
        if (group.size() < 2)
            continue;

        juce::StringArray nicks;
        for (auto j : group)
            if (endpoints[j].nick.isNotEmpty() && endpoints[j].nick != label)
                nicks.addIfNotAlreadyThere (endpoints[j].nick);

        // Nicks are used only when every member of the group has its own nick, differing from the
        // label. For example, two "USB Audio" nodes with nicks "Front" and "Rear" become "USB
        // Audio (Front)" and "USB Audio (Rear)"; a missing or shared nick falls through to
        // numbers.
        if (nicks.size() == (int) group.size())
        {
            labels.set ((int) i, label + " (" + endpoints[i].nick + ")");
            continue;
        }

        // The first by node name keeps the plain description, as the only one usually does.
        const auto rank = 1 + std::count_if (group.begin(), group.end(),
                                             [&] (size_t j) { return endpoints[j].name < endpoints[i].name; });
        // Rank counts the group's names below this one. For names "b", "a" and "c", "a" has rank 1
        // and stays plain, while "b" and "c" get " (2)" and " (3)"; equal names would share a
        // rank.
        if (rank > 1)
            labels.set ((int) i, label + " (" + juce::String ((int) rank) + ")");
    }
    return labels;
}

std::vector<Listed> listEndpoints (const std::vector<Graph::Node>& present, bool serverSeen,
                                   const juce::StringArray& chosen,
                                   const std::map<juce::String, juce::String>& labelsSeen,
                                   const juce::String& desktopDefault)
{
    std::vector<Listed> list;
    if (serverSeen || chosen.contains (desktopDefault))
        list.push_back ({ desktopDefault, desktopDefault });

    juce::StringArray placed;
    const auto labels = endpointLabels (present);
    for (size_t i = 0; i < present.size(); ++i)
    {
        auto name = present[i].name;
        // A choice that resolves to this node, by name or by an older description, replaces the
        // node name, so the saved string still selects this row. Placed stops one choice from
        // claiming a second node, and if several choices match, the last one wins.
        for (auto& c : chosen)
            if (c != desktopDefault && ! placed.contains (c) && findEndpoint (present, c) == &present[i])
                name = c;
        placed.add (name);
        list.push_back ({ name, labels[(int) i] });
    }

    for (auto& c : chosen)
    {
        // Placed also keeps a choice listed twice in chosen from giving two rows.
        if (c.isEmpty() || c == desktopDefault || placed.contains (c))
            continue;
        placed.add (c);
        const auto seen = labelsSeen.find (c);
        // An absent device with no remembered label shows the saved string itself.
        list.push_back ({ c, (seen != labelsSeen.end() ? seen->second : c) + " (not present)" });
    }
    return list;
}

} // namespace tarnwick::pipewire
