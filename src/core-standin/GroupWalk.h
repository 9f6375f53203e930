#pragma once

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <vector>

/// Visits the groups of a graph depth-first, each group after its members
/// that are groups, with a stack of our own: a chain of groups may be as long
/// as the profile, far deeper than the call stack goes.
///
/// `memberCount(g)` and `memberAt(g, k)` give a group's members (nothing for
/// a name that is not in the graph); `finished(g)` is called once all of a
/// group's members are. A member still on the path closes a loop: with
/// `stopAtLoop` the walk ends there and returns the group it started from,
/// otherwise that edge is skipped.
template <typename IsGroup, typename MemberCount, typename MemberAt, typename Finished>
std::optional<std::size_t> walkGroupsMembersFirst(std::size_t nodeCount, IsGroup isGroup, MemberCount memberCount,
    MemberAt memberAt, Finished finished, bool stopAtLoop)
{
    enum class Mark : quint8
    {
        New,
        OnPath,
        Done,
    };
    std::vector<Mark> marks(nodeCount, Mark::New);
    struct Step
    {
        std::size_t node;
        qsizetype nextMember;
    };
    std::vector<Step> path;
    for (std::size_t start = 0; start < nodeCount; ++start) {
        if (!isGroup(start) || marks[start] != Mark::New)
            continue;
        marks[start] = Mark::OnPath;
        path.push_back({ start, 0 });
        while (!path.empty()) {
            Step &step = path.back();
            if (step.nextMember == memberCount(step.node)) {
                marks[step.node] = Mark::Done;
                finished(step.node);
                path.pop_back();
                continue;
            }
            const std::optional<std::size_t> member = memberAt(step.node, step.nextMember++);
            if (!member || !isGroup(*member))
                continue;
            if (marks[*member] == Mark::OnPath && stopAtLoop)
                return start;
            if (marks[*member] == Mark::New) {
                marks[*member] = Mark::OnPath;
                path.push_back({ *member, 0 });
            }
        }
    }
    return std::nullopt;
}
