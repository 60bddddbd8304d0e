// The command line of a benchmark: optional positional arguments in a fixed
// order (a count, a folder, ...) and, for some, options with a value.
//
// Read before any work starts: "--help" or "-h" prints the usage and ends
// with status 0; an argument that cannot be read (a count that is not a
// whole number in range, a folder that does not exist, an unknown option,
// one argument too many) ends with a message on standard error and status 2,
// before anything is written.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qvbench {

class BenchArgs {
 public:
  // `usage` is the whole usage text (one or more lines, without the final
  // line end); `maxPositional` the positional arguments the benchmark
  // takes; `valueOptions` the options that take a value ("--clients").
  BenchArgs(int argc, char** argv, const char* usage, size_t maxPositional,
            std::vector<std::string> valueOptions = {})
      : usage_(usage) {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--help" || a == "-h") {
        std::printf("%s\n", usage_);
        std::exit(0);
      }
    }
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a.size() > 1 && a[0] == '-') {
        bool known = false;
        for (const std::string& o : valueOptions) known = known || o == a;
        if (!known) Refuse("unknown option " + a);
        if (i + 1 >= argc) Refuse(a + " needs a value");
        options_.push_back({a, argv[++i]});
        continue;
      }
      positional_.push_back(a);
    }
    if (positional_.size() > maxPositional) Refuse("too many arguments (" + positional_[maxPositional] + ")");
  }

  // The positional argument i (0 = the first) as a whole number from min to
  // max, or `fallback` when it is not given.
  int32_t Number(size_t i, int32_t fallback, int32_t min, int32_t max, const char* what) const {
    return i < positional_.size() ? ReadNumber(positional_[i], min, max, what) : fallback;
  }
  // The positional argument i as text, or `fallback`.
  std::string Text(size_t i, const std::string& fallback) const {
    return i < positional_.size() ? positional_[i] : fallback;
  }
  // The positional argument i as a folder that must exist, or `fallback`.
  std::string Folder(size_t i, const std::string& fallback) const {
    if (i >= positional_.size()) return fallback;
    std::error_code ec;
    if (!std::filesystem::is_directory(positional_[i], ec)) Refuse("no such folder: " + positional_[i]);
    return positional_[i];
  }
  // The value of an option as a whole number from min to max, or `fallback`.
  int32_t OptionNumber(const std::string& name, int32_t fallback, int32_t min, int32_t max) const {
    int32_t value = fallback;
    for (const auto& [n, v] : options_)
      if (n == name) value = ReadNumber(v, min, max, name.c_str());
    return value;
  }

  [[noreturn]] void Refuse(const std::string& why) const {
    std::fprintf(stderr, "%s\n%s\n", why.c_str(), usage_);
    std::exit(2);
  }

 private:
  int32_t ReadNumber(const std::string& text, int32_t min, int32_t max, const char* what) const {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
      Refuse(std::string(what) + " must be a whole number: " + text);
    if (v < min || v > max)
      Refuse(std::string(what) + " must be from " + std::to_string(min) + " to " + std::to_string(max) + ": " + text);
    return static_cast<int32_t>(v);
  }

  const char* usage_;
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> options_;
};

}  // namespace qvbench
