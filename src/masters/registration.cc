#include "masters/registration.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "masters/master_format.h"
#include "masters/master_messages.h"
#include "masters/word_index.h"
#include "records/fields.h"
#include "records/numbers.h"
#include "records/sjis.h"

namespace ver4 {
namespace {

// Shift-JIS words the registration looks for.
constexpr std::string_view kKon = "\x8d\xac";           // 混
constexpr std::string_view kJiri = "\x82\xb6\x82\xe8";  // じり
constexpr std::string_view kRi = "\x82\xe8";            // り
constexpr std::string_view kShitsu = "\x8e\xbf";        // 質
constexpr size_t npos = std::string_view::npos;

// Length of the mixture ending right after a key: "じり", "り" or none.
size_t MixtureTail(std::string_view after) {
  if (after.substr(0, kJiri.size()) == kJiri) return kJiri.size();
  if (after.substr(0, kRi.size()) == kRi) return kRi.size();
  return npos;
}

// The entry of the index that occurs in `text` and stands first in its
// file; WordIndex::kNone when none occurs.
uint32_t FirstInFileOrder(const WordIndex& words, std::string_view text) {
  uint32_t best = WordIndex::kNone;
  uint64_t best_rank = 0;
  words.ForEachOccurrence(text, [&](uint32_t entry, uint64_t rank, size_t, size_t) {
    if (best == WordIndex::kNone || rank < best_rank) {
      best = entry;
      best_rank = rank;
    }
  });
  return best;
}

// The same word is met again in every record that holds it: one warning
// for it in a data set is enough.
void AddWarning(std::vector<Warning>* warnings, Warning w) {
  if (warnings == nullptr) return;
  for (const Warning& given : *warnings) {
    if (given.file == w.file && given.message == w.message) return;
  }
  warnings->push_back(std::move(w));
}

}  // namespace

// What is left of a part as the steps take words out of it. A soil name
// may be as long as its line: it is held as a view of the part, and copied
// only when a word is cut out of its middle.
class RestText {
 public:
  explicit RestText(std::string_view part) : view_(part) {}

  std::string_view view() const { return view_; }
  bool empty() const { return view_.empty(); }
  // Keeps the first n bytes.
  void KeepPrefix(size_t n) { view_ = view_.substr(0, n); }
  // Drops the first n bytes.
  void DropPrefix(size_t n) { view_.remove_prefix(n); }
  // Drops the n bytes at `at`: the text before joined to the text after.
  void CutOut(size_t at, size_t n) {
    if (at == 0) return DropPrefix(n);
    if (at + n == view_.size()) return KeepPrefix(at);
    std::string joined;
    joined.reserve(view_.size() - n);
    joined.append(view_.substr(0, at)).append(view_.substr(at + n));
    owned_ = std::move(joined);
    view_ = owned_;
  }

 private:
  std::string owned_;
  std::string_view view_;
};

SoilNameRegistry::SoilNameRegistry(FileSystem* fs) : store_(fs) {}

Status SoilNameRegistry::Register(const std::string& old_pat_dir, MasterKind kind,
                                  std::string_view word, std::string* code,
                                  std::vector<Warning>* warnings) {
  const MasterSpec& spec = SpecOf(kind);
  *code = spec.default_code;
  if (word.empty()) return Status::Ok();
  // A comma, a quote or a control character would split or end the name
  // field of its line: such a word is never inserted, and one that holds it
  // within the field is not looked up by its line either, since no line
  // reads as it. The same holds for a field that would read back as
  // another name (its cut ends in a lead byte of its own): its line would
  // not read as written, and the data set would fail on every run.
  auto refuse = [&] {
    AddWarning(warnings, master_messages::WordBreaksFields(old_pat_dir + spec.name, kind, word));
    return Status::Ok();
  };
  if (BreaksMasterFields(FixedBytes(word, kMasterNameBytes))) return refuse();
  if (!NameFieldReadsBack(word)) {
    AddWarning(warnings,
               master_messages::NameWouldNotReadBack(old_pat_dir + spec.name, kind, word));
    return Status::Ok();
  }
  StoredMaster* m = nullptr;
  Status s = store_.Get(old_pat_dir, kind, &m, warnings);
  if (!s.ok()) return s;
  // A word registered before (by this run or by the older release) is found
  // by the name its line holds, so that it keeps one line and one code
  // however often it is met, even where the searches of the steps cannot
  // see it (a base word, or a mixture word whose "混" lies past the cut).
  if (const MasterEntry* registered = m->FindRegistered(NameAsWritten(word))) {
    NoteIfOwn(*m, *registered);
    *code = registered->code;
    return Status::Ok();
  }
  if (BreaksMasterFields(word)) return refuse();
  std::string made;
  s = store_.Insert(m, word, &made);
  if (!s.ok()) return s;
  if (made.empty()) {
    AddWarning(warnings, master_messages::BandFull(m->path(), kind, word));
    return Status::Ok();
  }
  NoteIfOwn(*m, m->entry(m->last_entry()));
  *code = std::move(made);
  return Status::Ok();
}

void SoilNameRegistry::NoteIfOwn(const StoredMaster& m, const MasterEntry& e) {
  long long code = 0;
  if (!m.IsOwn(e) || !WholeCode(e.value, &code)) return;
  used_.push_back({m.kind(), code, e.name});
}

std::vector<OwnCode> SoilNameRegistry::TakeUsedCodes() { return std::exchange(used_, {}); }

std::vector<OwnCode> SoilNameRegistry::TakeHeldCodes() { return std::exchange(held_, {}); }

// The mixture word: the first entry whose key (its name through "混")
// occurs in the text. The text before the key stays in rest. A text with
// "混じり" or "混り" and no such entry makes a new mixture word of
// everything up to and through it.
Status SoilNameRegistry::TakeMixtureWord(const std::string& old_pat_dir, RestText* rest,
                                         std::string* code, std::vector<Warning>* warnings) {
  StoredMaster* m = nullptr;
  Status s = store_.Get(old_pat_dir, MasterKind::kMajiri, &m, warnings);
  if (!s.ok()) return s;
  const std::string_view text = rest->view();
  const uint32_t best = FirstInFileOrder(m->words(), text);
  if (best != WordIndex::kNone) {
    const MasterEntry& e = m->entry(best);
    size_t kon = sjis::Find(e.name, kKon);
    std::string_view key = std::string_view(e.name).substr(0, kon + kKon.size());
    size_t at = sjis::Find(text, key);
    size_t end = at + key.size();
    size_t tail = MixtureTail(text.substr(end));
    if (tail == npos) {
      rest->KeepPrefix(at);
    } else {
      rest->CutOut(at, end + tail - at);
    }
    NoteIfOwn(*m, e);
    *code = e.code;
    return Status::Ok();
  }
  size_t kon = sjis::Find(text, kKon);
  if (kon == npos) return Status::Ok();
  size_t end = kon + kKon.size();
  size_t tail = MixtureTail(text.substr(end));
  // "混" followed by neither names no mixture: nothing is made of it.
  if (tail == npos) return Status::Ok();
  // The word stays a view of what rest holds: dropping its prefix moves
  // nothing.
  const std::string_view word = text.substr(0, end + tail);
  rest->DropPrefix(end + tail);
  return Register(old_pat_dir, MasterKind::kMajiri, word, code, warnings);
}

// A base name that itself holds "質" is taken whole first: the longest one
// that occurs, the first in file order among equally long ones.
Status SoilNameRegistry::TakeQualityBaseName(const std::string& old_pat_dir, RestText* rest,
                                             std::string* code, std::vector<Warning>* warnings) {
  StoredMaster* m = nullptr;
  Status s = store_.Get(old_pat_dir, MasterKind::kKishitu, &m, warnings);
  if (!s.ok()) return s;
  const std::string_view text = rest->view();
  const MasterEntry* best = nullptr;
  std::string_view best_name;
  size_t best_chars = 0;
  uint64_t best_rank = 0;
  m->words().ForEachOccurrence(text, [&](uint32_t entry, uint64_t rank, size_t, size_t) {
    const MasterEntry& e = m->entry(entry);
    std::string_view base = StoredMaster::BaseNameOf(e.name);
    size_t chars = sjis::CharCount(base);
    if (best == nullptr || chars > best_chars || (chars == best_chars && rank < best_rank)) {
      best = &e;
      best_name = base;
      best_chars = chars;
      best_rank = rank;
    }
  });
  if (best != nullptr) {
    *code = best->code;
    rest->CutOut(sjis::Find(text, best_name), best_name.size());
  }
  return Status::Ok();
}

// The quality word: the first entry that occurs, not the longest. Without
// one, a text with "質" makes a new quality word of everything up to and
// through it.
Status SoilNameRegistry::TakeQualityWord(const std::string& old_pat_dir, RestText* rest,
                                         std::string* code, std::vector<Warning>* warnings) {
  StoredMaster* m = nullptr;
  Status s = store_.Get(old_pat_dir, MasterKind::kShitu, &m, warnings);
  if (!s.ok()) return s;
  const std::string_view text = rest->view();
  const uint32_t best = FirstInFileOrder(m->words(), text);
  if (best != WordIndex::kNone) {
    const MasterEntry& e = m->entry(best);
    NoteIfOwn(*m, e);
    *code = e.code;
    rest->CutOut(sjis::Find(text, e.name), e.name.size());
    return Status::Ok();
  }
  size_t at = sjis::Find(text, kShitsu);
  if (at == npos) return Status::Ok();
  size_t end = at + kShitsu.size();
  const std::string_view word = text.substr(0, end);
  rest->DropPrefix(end);
  if (word.size() > kMasterNameBytes) {
    // Stored cut, the word would be found inside every later text by the
    // search above, and its tail left to the base soil: the next record of
    // the same soil name would get other codes than this one.
    *code = SpecOf(MasterKind::kShitu).default_code;
    AddWarning(warnings, master_messages::WordTooLong(m->path(), MasterKind::kShitu, word));
    return Status::Ok();
  }
  return Register(old_pat_dir, MasterKind::kShitu, word, code, warnings);
}

// The base soil: what is left must be a base name exactly, else it is
// registered (found by its line, or inserted). Either way this code
// replaces one found before.
Status SoilNameRegistry::TakeBaseSoil(const std::string& old_pat_dir, std::string_view rest,
                                      std::string* code, std::vector<Warning>* warnings) {
  StoredMaster* m = nullptr;
  Status s = store_.Get(old_pat_dir, MasterKind::kKishitu, &m, warnings);
  if (!s.ok()) return s;
  if (const MasterEntry* base = m->FindBaseName(rest)) {
    *code = base->code;
    return Status::Ok();
  }
  return Register(old_pat_dir, MasterKind::kKishitu, rest, code, warnings);
}

Status SoilNameRegistry::RegisterSoilNames(const std::string& old_pat_dir, int count,
                                           const std::array<std::string_view, 2>& parts,
                                           std::array<SoilCodes, 2>* codes,
                                           std::vector<Warning>* warnings) {
  (*codes)[0] = SoilCodes{};
  (*codes)[1] = SoilCodes{};
  const int n = count < 0 ? 0 : (count > 2 ? 2 : count);
  for (int i = 0; i < n; ++i) {
    SoilCodes& c = (*codes)[i];
    // Each step takes what it recognises out of rest; an empty rest ends
    // the part.
    RestText rest(parts[i]);
    Status s = TakeMixtureWord(old_pat_dir, &rest, &c.majiri, warnings);
    if (!s.ok()) return s;
    if (rest.empty()) continue;
    s = TakeQualityBaseName(old_pat_dir, &rest, &c.kishitu, warnings);
    if (!s.ok()) return s;
    if (rest.empty()) continue;
    s = TakeQualityWord(old_pat_dir, &rest, &c.shitu, warnings);
    if (!s.ok()) return s;
    if (rest.empty()) continue;
    s = TakeBaseSoil(old_pat_dir, rest.view(), &c.kishitu, warnings);
    if (!s.ok()) return s;
  }
  for (int i = 0; i < n; ++i) {
    const SoilCodes& c = (*codes)[i];
    const std::pair<MasterKind, const std::string*> given[] = {{MasterKind::kMajiri, &c.majiri},
                                                               {MasterKind::kShitu, &c.shitu},
                                                               {MasterKind::kKishitu, &c.kishitu}};
    for (const auto& [given_kind, text] : given) {
      // A name of its own: a structured binding is not captured below by
      // every compiler the project builds with.
      const MasterKind kind = given_kind;
      long long code = 0;
      // Read once: the value and whether there is a number at all (what
      // NumericValue and StartsWithNumber each read the text for).
      const ScannedNumber number = ScanNumber(*text, /*skip_blanks=*/true);
      const double value = number.value;
      if (number.digits == 0 || !WholeCode(value, &code) || !InRegisteredBand(kind, value)) {
        continue;
      }
      const bool seen = std::any_of(held_.begin(), held_.end(), [&](const OwnCode& h) {
        return h.kind == kind && h.code == code;
      });
      if (!seen) held_.push_back({kind, code, ""});
    }
  }
  return Status::Ok();
}

}  // namespace ver4
