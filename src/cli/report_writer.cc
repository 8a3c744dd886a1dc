/*
 * Writes the run report as one JSON object, piece by piece, into a pending file. Open writes the
 * head and leaves the "data_sets" array open, Add appends one entry to it, and Finish closes the
 * array, adds the totals and moves the file into place; Discard drops it instead. The totals
 * therefore follow the entries in the file. One mutex guards these calls, and ended_ lets only the
 * first Finish or Discard act on an open report.
 */
#include "cli/report_writer.h"

#include <cstdio>
#include <sstream>

#include "cli/json.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace ver4 {

namespace {

// The file name carries its bytes when it is not UTF-8, while the message goes out only as a plain
// string. The "word" key is left out when the warning has no word.
std::string WarningsJson(const std::vector<Warning>& warnings) {
  std::string out = "[";
  for (size_t i = 0; i < warnings.size(); ++i) {
    if (i > 0) out += ", ";
    out += "{" + JsonNameFields("file", warnings[i].file) +
           ", \"message\": " + JsonString(warnings[i].message);
    if (!warnings[i].word.empty()) out += ", " + JsonDataTextFields("word", warnings[i].word);
    out += "}";
  }
  return out + "]";
}

// The flags are tested in order, so converted wins over passed_over, and passed_over over revoked;
// with none set the entry reads "failed".
std::string DataSetJson(const DataSetResult& d) {
  std::string j = "    {" + JsonNameFields("directory", DisplayPath(d.dir)) + ", \"status\": " +
                  JsonString(d.converted     ? "converted"
                             : d.passed_over ? "passed_over"
                             : d.revoked     ? "revoked"
                                             : "failed") +
                  ",\n     \"files_written\": [";
  for (size_t k = 0; k < d.written.size(); ++k) {
    j += (k > 0 ? ", " : "") + JsonString(d.written[k]);
  }
  j += "],\n     \"warnings\": " + WarningsJson(d.warnings) + ",\n     \"errors\": [";
  // Revoked and failed data sets carry exactly one error; for the other two statuses the array
  // stays empty.
  if (!d.converted && !d.passed_over) {
    j += "{" + JsonNameFields("file", d.error.file()) +
         ", \"reason\": " + JsonString(d.error.reason()) + "}";
  }
  return j + "]}";
}

std::string AddedWordsJson(const std::vector<AddedWord>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    out += std::string(i > 0 ? "," : "") + "\n    {" + JsonNameFields("master", words[i].master) +
           ", \"code\": " + JsonString(words[i].code) + ", " +
           JsonDataTextFields("word", words[i].word) + "}";
  }
  // An empty list closes at once as "[]"; otherwise the bracket goes on its own line below the
  // entries.
  return out + (words.empty() ? "]" : "\n  ]");
}

// Seconds with their fraction, as JSON writes a number.
std::string SecondsJson(double seconds) {
  char buf[32];
  // Three decimals, so 1.5 becomes 1.500.
  std::snprintf(buf, sizeof buf, "%.3f", seconds);
  return buf;
}

}  // namespace

// Gathers the totals that Finish writes. With 5 failures of which 2 are revoked, failed is 3 and
// revoked is 2.
ReportEnd EndOf(const RunReport& run, const std::vector<Warning>& startup_warnings) {
  ReportEnd end;
  end.text = run.text;
  end.found = run.found;
  end.converted = run.converted;
  // A revoked data set is one of the run's failures, counted apart as
  // its entry says.
  end.failed = run.failed() - run.revoked;
  end.revoked = run.revoked;
  end.passed_over = run.passed_over;
  end.unscanned = run.unscanned;
  end.cancelled = run.cancelled;
  end.warned = run.warned;
  end.added_words = run.added_words;
  end.run_id = run.run_id;
  end.warnings = startup_warnings;
  // Startup warnings stay ahead of those of the run.
  end.warnings.insert(end.warnings.end(), run.warnings.begin(), run.warnings.end());
  return end;
}

// The text appended here ends inside the "data_sets" array, so the file is not valid JSON until
// Finish has closed it.
Status ReportWriter::Open(FileSystem* fs, const std::string& path, const std::string& root,
                          bool dry_run) {
  std::lock_guard<std::mutex> l(mu_);
  began_ = std::chrono::steady_clock::now();
  Status s = PendingFile::CreateBeside(fs, path, &file_, TempUse::kStandalone);
  if (s.ok()) {
    s = file_->Append("{\n  \"version\": " + JsonString(VER4CONV_VERSION) +
                      ",\n  \"dry_run\": " + (dry_run ? "true" : "false") +
                      ",\n  \"started\": " + JsonString(LocalTimeStamp()) + ",\n  " +
                      JsonNameFields("root", root) + ",\n  \"data_sets\": [");
  }
  return s;
}

// The separator goes before an entry, not after it: count_ is 0 for the first, which gets only a
// newline, and later ones get a comma too. Entries appear in the order the calls take the lock,
// and one that arrives after Finish or Discard is dropped.
void ReportWriter::Add(const DataSetResult& d) {
  std::lock_guard<std::mutex> l(mu_);
  if (file_ == nullptr || ended_) return;
  // A failed append is kept by the pending file and returned by Finish.
  (void)file_->Append((count_++ > 0 ? ",\n" : "\n") + DataSetJson(d));
}

Status ReportWriter::Finish(const ReportEnd& end) {
  std::lock_guard<std::mutex> l(mu_);
  if (file_ == nullptr || ended_) return Status::Ok();
  // Set before anything is written, so a Finish that fails is not tried again and a later Discard
  // does nothing.
  ended_ = true;
  std::ostringstream j;
  j << "\n  ],\n";
  j << "  \"result\": " << JsonString(end.text) << ",\n";
  j << "  \"run_id\": " << (end.run_id.empty() ? "null" : JsonString(end.run_id)) << ",\n";
  j << "  \"found\": " << end.found << ",\n";
  j << "  \"converted\": " << end.converted << ",\n";
  j << "  \"failed\": " << end.failed << ",\n";
  j << "  \"revoked\": " << end.revoked << ",\n";
  j << "  \"passed_over\": " << end.passed_over << ",\n";
  j << "  \"folders_not_scanned\": " << end.unscanned << ",\n";
  j << "  \"cancelled\": " << (end.cancelled ? "true" : "false") << ",\n";
  j << "  \"warnings_count\": " << end.warned << ",\n";
  j << "  \"added_words\": " << AddedWordsJson(end.added_words) << ",\n";
  j << "  \"warnings\": " << WarningsJson(end.warnings) << ",\n";
  j << "  \"ended\": " << JsonString(LocalTimeStamp()) << ",\n";
  j << "  \"duration_seconds\": "
    << SecondsJson(std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count())
    << "\n}\n";
  Status s = file_->Append(j.str());
  // Each step runs only if the one before succeeded, so a report with a failed append is never
  // moved into place; the first error is returned after the pending file is discarded.
  if (s.ok()) s = file_->Finish();
  if (s.ok()) s = file_->MoveIntoPlace();
  if (!s.ok()) file_->Discard();
  return s;
}

// Does nothing once Finish has run, so a caller may call it on every way out without losing a
// finished report.
void ReportWriter::Discard() {
  std::lock_guard<std::mutex> l(mu_);
  if (file_ == nullptr || ended_) return;
  ended_ = true;
  file_->Discard();
}

}  // namespace ver4
