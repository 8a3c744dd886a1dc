// The words of a master held as a trie, so that "which of them occur in
// this text" costs the length of the text times the length of the longest
// word that matches, whatever the number of words. Performance-critical: it
// is asked several times per layer record (bench/, scripts/bench).
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/sjis.h"

namespace ver4 {

class WordIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  WordIndex() { nodes_.push_back({}); }

  // Holds `word` for the entry `entry` of order `rank`; of two entries with
  // the same word the one of lower rank is kept. An empty word is ignored.
  void Add(std::string_view word, uint64_t rank, uint32_t entry) {
    if (word.empty()) return;
    uint32_t node = 0;
    for (char ch : word) {
      const uint64_t key = Key(node, ch);
      auto it = children_.find(key);
      if (it == children_.end()) {
        nodes_.push_back({});
        it = children_.emplace(key, static_cast<uint32_t>(nodes_.size() - 1)).first;
      }
      node = it->second;
    }
    Node& n = nodes_[node];
    if (n.entry == kNone || rank < n.rank) {
      n.entry = entry;
      n.rank = rank;
    }
  }

  // Calls fn(entry, rank, start, length) for every held word that occurs in
  // text at a character boundary (sjis::Find's rule), in order of start.
  template <typename Fn>
  void ForEachOccurrence(std::string_view text, Fn fn) const {
    for (size_t start = 0; start < text.size(); start += sjis::CharLen(text, start)) {
      uint32_t node = 0;
      for (size_t i = start; i < text.size(); ++i) {
        auto it = children_.find(Key(node, text[i]));
        if (it == children_.end()) break;
        node = it->second;
        const Node& n = nodes_[node];
        if (n.entry != kNone) fn(n.entry, n.rank, start, i + 1 - start);
      }
    }
  }

 private:
  struct Node {
    uint32_t entry = kNone;
    uint64_t rank = 0;
  };
  static uint64_t Key(uint32_t node, char ch) {
    return (static_cast<uint64_t>(node) << 8) | static_cast<unsigned char>(ch);
  }

  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, uint32_t> children_;
};

}  // namespace ver4
