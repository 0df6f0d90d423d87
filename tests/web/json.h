// JSON, as much as the DevTools protocol's messages need: a value read from
// text, and a string written as JSON.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } Kind = Null;
  bool Truth = false;
  double Value = 0;
  std::string Text;
  std::vector<Json> Items;
  std::vector<std::pair<std::string, Json>> Fields;

  // The field of that name, or a null value.
  const Json& operator[](std::string_view name) const;
  const Json& operator[](std::size_t index) const;
  bool Has(std::string_view name) const;
  int Int() const { return static_cast<int>(Value); }
};

// The value the text holds; throws std::runtime_error when it holds none.
Json ReadJson(std::string_view text);

// The text in double quotes, escaped as JSON wants it.
std::string JsonText(std::string_view text);
