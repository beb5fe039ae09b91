// Insertion sorts for the short lists of the search: the moves of a node and the root moves. They never
// allocate (std::stable_sort may) and are quick on nearly sorted lists, which these lists mostly are.
#pragma once

#include <utility>

// Brings the elements for which `take` holds to the front, ordered by `before` (stable among equals);
// the others end behind them in no particular order. The first element always counts as taken.
template <typename It, typename Before, typename Take>
void partial_insertion_sort(It first, It last, Before before, Take take) {
    if (first == last) return;
    for (It sorted_end = first, p = first + 1; p != last; ++p) {
        if (!take(*p)) continue;
        It q = ++sorted_end;
        if (q == p && !before(*p, *(q - 1))) continue; // already in place
        auto moving = std::move(*p);
        if (q != p) *p = std::move(*q);
        for (; q != first && before(moving, *(q - 1)); --q) *q = std::move(*(q - 1));
        *q = std::move(moving);
    }
}

// Sorts [first, last) by `before`, keeping equal elements in their order.
template <typename It, typename Before>
void insertion_sort(It first, It last, Before before) {
    partial_insertion_sort(first, last, before, [](const auto&) { return true; });
}
