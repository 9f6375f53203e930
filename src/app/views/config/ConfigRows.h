#pragma once

#include <utility>

#include "providers/StateContainer.h"
#include "widgets/WatchedRow.h"

/// Shows in `row` the list row `build` makes for the value `select` picks
/// from `provider`, now and after every change.
template <class P, class S, class B>
void followInRow(WatchedRow &row, StateContainer &container, const P &provider, S select, B build)
{
    row.keep(container.listenSelected(
        provider, std::move(select), &row, row.rebuilding(std::move(build)), StateListen::fireImmediately));
}
