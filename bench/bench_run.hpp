#pragma once
// What the benchmarks share: the median of their runs, and a main that answers a bad option
// with the usage.
#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>
#include <string_view>
#include <vector>

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline int bench_main(std::string_view name, std::string_view usage, const std::function<int()>& bench) {
    try {
        return bench();
    } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << "\n" << usage;
        return 2;
    }
}
