#pragma once

// The figures of a span-end benchmark, printed the same way for wakemark and for a peer SDK, so
// that their lines compare one to one. Sorts `costs` (microseconds per end()).
//   print_end_costs(costs);   // "end(): median ... " and "end(): mean ..."

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace wakemark::bench {

inline void print_end_costs(std::vector<double>& costs, const std::string& goal = "") {
  std::sort(costs.begin(), costs.end());
  std::printf("end(): median %.3f us%s, p99 %.3f us, p99.9 %.3f us, max %.1f us\n",
              costs[costs.size() / 2], goal.c_str(), costs[costs.size() * 99 / 100],
              costs[costs.size() * 999 / 1000], costs.back());
  // The mean and the far tail: a few long calls (a lot of spans freed at once, say) hide from the
  // median and p99.9 but not from these.
  const double total = std::accumulate(costs.begin(), costs.end(), 0.0);
  const auto long_calls =
      std::find_if(costs.begin(), costs.end(), [](double us) { return us > 10.0; });
  const double long_total = std::accumulate(long_calls, costs.end(), 0.0);
  std::printf(
      "end(): mean %.3f us, p99.99 %.1f us, max %.1f us; %zu calls over 10 us take %.2f of %.2f "
      "ms\n",
      total / static_cast<double>(costs.size()), costs[costs.size() * 9999 / 10000], costs.back(),
      static_cast<std::size_t>(costs.end() - long_calls), long_total / 1e3, total / 1e3);
}

// The work between two ends, as the pass does it: reading and decoding some 38 records.
template <typename Clock, typename Duration>
void busy_for(Duration duration) {
  const auto until = Clock::now() + duration;
  while (Clock::now() < until) {
  }
}

}  // namespace wakemark::bench
