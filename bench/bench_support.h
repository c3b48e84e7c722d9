// What the benchmark programs share: the median of a set of runs, and the
// write callback of the plain libcurl loops that serve as floors (bodies only
// collected into a std::string).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace kx::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CURLOPT_WRITEFUNCTION with CURLOPT_WRITEDATA a std::string*.
inline std::size_t collect(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

}  // namespace kx::bench
