#pragma once

#include <iterator>
#include <ranges>
#include <utility>

// A lazy view of f(index, item) over the items, the index counting from 0. The items
// must outlive the view.
template <std::ranges::random_access_range Range, class F>
auto mapIndexed(Range& items, F f) {
    using Index = std::ranges::range_difference_t<Range>;
    return std::views::iota(Index{0}, static_cast<Index>(std::ranges::distance(items))) |
           std::views::transform(
               [&items, f = std::move(f)](Index i) { return f(i, std::ranges::begin(items)[i]); });
}
