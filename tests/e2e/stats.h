// Reads what the runner's `stats` command prints: one line per call, each a
// list of key=value pairs, where a value with commas is a list of numbers.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

struct Stats {
    std::map<std::string, std::string> values;

    // The value as written; empty when the key is missing.
    std::string Text(const std::string& key) const {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    // NaN when the key is missing.
    double Num(const std::string& key) const {
        const auto it = values.find(key);
        return it == values.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
    }
    // -1 when the key is missing, so a missing figure never passes for a count.
    int Int(const std::string& key) const {
        const double value = Num(key);
        return std::isnan(value) ? -1 : static_cast<int>(std::lround(value));
    }
    // Empty when the key is missing.
    std::vector<double> List(const std::string& key) const {
        std::vector<double> out;
        std::stringstream in(Text(key));
        for (std::string item; std::getline(in, item, ',');)
            out.push_back(std::strtod(item.c_str(), nullptr));
        return out;
    }
};

// Every line of `text` as one Stats; words without '=' are skipped.
inline std::vector<Stats> ParseStats(const std::string& text) {
    std::vector<Stats> all;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        Stats stats;
        std::stringstream words(line);
        for (std::string word; words >> word;) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos)
                stats.values[word.substr(0, eq)] = word.substr(eq + 1);
        }
        all.push_back(stats);
    }
    return all;
}

// The stats lines the runner wrote to `path`; none when it cannot be read.
inline std::vector<Stats> ReadStats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ParseStats(text.str());
}

}  // namespace e2e
