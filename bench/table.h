// The benchmark table: a figure's median with its spread, and one row of
// figure | before | now | goal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "median (lowest–highest)" of a figure over the rounds.
inline std::string Spread(std::vector<double> values, const char* format) {
  if (values.empty()) return "—";
  std::sort(values.begin(), values.end());
  char a[32], b[32], c[32], text[112];
  std::snprintf(a, sizeof a, format, Median(values));
  std::snprintf(b, sizeof b, format, values.front());
  std::snprintf(c, sizeof c, format, values.back());
  std::snprintf(text, sizeof text, "%s (%s–%s)", a, b, c);
  return text;
}

inline void Row(const std::string& figure, const std::string& before, const std::string& now,
                const std::string& goal) {
  std::printf("| %s | %s | %s | %s |\n", figure.c_str(), before.c_str(), now.c_str(), goal.c_str());
}
