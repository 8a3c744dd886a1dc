// The words of a master held as a trie (a table for the first byte, then
// edges sorted by byte), so that "which of them occur in
// this text" costs the length of the text times the length of the longest
// word that matches, whatever the number of words. Performance-critical: it
// is asked several times per layer record (bench/, scripts/bench).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "records/sjis.h"

namespace ver4 {

class WordIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  WordIndex() { root_.fill(kNone); }

  // Holds `word` for the entry `entry` of order `rank`; of two entries with
  // the same word the one of lower rank is kept. An empty word is ignored.
  void Add(std::string_view word, uint64_t rank, uint32_t entry) {
    if (word.empty()) return;
    uint32_t& first = root_[static_cast<unsigned char>(word[0])];
    if (first == kNone) first = NewNode();
    uint32_t node = first;
    for (size_t i = 1; i < word.size(); ++i) {
      const unsigned char ch = static_cast<unsigned char>(word[i]);
      const std::vector<Edge>& edges = nodes_[node].edges;
      auto it = std::lower_bound(edges.begin(), edges.end(), ch,
                                 [](const Edge& e, unsigned char c) { return e.byte < c; });
      if (it != edges.end() && it->byte == ch) {
        node = it->child;
        continue;
      }
      const auto at = it - edges.begin();
      const uint32_t child = NewNode();  // nodes_ may move: its edges are found again
      std::vector<Edge>& now = nodes_[node].edges;
      now.insert(now.begin() + at, Edge{ch, child});
      node = child;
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
      uint32_t node = root_[static_cast<unsigned char>(text[start])];
      for (size_t i = start + 1; node != kNone; ++i) {
        const Node& n = nodes_[node];
        if (n.entry != kNone) fn(n.entry, n.rank, start, i - start);
        if (i == text.size()) break;
        node = Child(n, static_cast<unsigned char>(text[i]));
      }
    }
  }

 private:
  struct Edge {
    unsigned char byte;
    uint32_t child;
  };
  struct Node {
    uint32_t entry = kNone;
    uint64_t rank = 0;
    std::vector<Edge> edges;  // by byte
  };

  uint32_t NewNode() {
    nodes_.push_back({});
    return static_cast<uint32_t>(nodes_.size() - 1);
  }
  static uint32_t Child(const Node& n, unsigned char ch) {
    // Most nodes have a handful of edges; a lead byte's node may have many.
    const std::vector<Edge>& edges = n.edges;
    if (edges.size() <= 8) {
      for (const Edge& e : edges) {
        if (e.byte == ch) return e.child;
      }
      return kNone;
    }
    auto it = std::lower_bound(edges.begin(), edges.end(), ch,
                               [](const Edge& e, unsigned char c) { return e.byte < c; });
    return it != edges.end() && it->byte == ch ? it->child : kNone;
  }

  std::vector<Node> nodes_;
  std::array<uint32_t, 256> root_;
};

}  // namespace ver4
