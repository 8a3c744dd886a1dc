#include "platform/pending_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/system_error.h"

namespace ver4 {

namespace {

// Errors on the temporary file are the final file's errors to the user, who
// never sees the temporary name.
Status UnderFinalName(Status s, const std::string& temp_path, const std::string& final_path) {
  if (s.ok() || s.file() != temp_path) return s;
  switch (s.code()) {
    case Status::Code::kNotFound:
      return Status::NotFound(final_path, s.reason());
    case Status::Code::kInvalid:
      return Status::Invalid(final_path, s.reason());
    default:
      return Status::IoError(final_path, s.reason());
  }
}

// The random source of this thread's temporary names. A random device is
// slow to open (a file or a system call for each), so each thread seeds one
// engine from it once; the clock joins the seed for a platform whose random
// device is poor or missing.
std::mt19937_64& NameEngine() {
  thread_local std::mt19937_64 engine = [] {
    const auto now =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::array<uint32_t, 8> seed{};
    seed[0] = static_cast<uint32_t>(now);
    seed[1] = static_cast<uint32_t>(now >> 32);
    try {
      std::random_device rd;
      for (size_t i = 2; i < seed.size(); ++i) seed[i] = rd();
    } catch (...) {
      // No random device: the clock alone still gives names of their own.
    }
    std::seed_seq seq(seed.begin(), seed.end());
    return std::mt19937_64(seq);
  }();
  return engine;
}

// 48 random bits in hexadecimal, appended to `out`. Unpredictable, so that
// no one can plant something at a temporary name before it is made; the
// clock is mixed in again, so that two processes that ever drew the same
// seed still part.
void AppendRandomToken(std::string* out) {
  uint64_t bits = NameEngine()() ^ static_cast<uint64_t>(
                                       std::chrono::steady_clock::now().time_since_epoch().count());
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < kTempTokenLength; ++i) {
    out->push_back(kHex[bits & 0xf]);
    bits >>= 4;
  }
}

// Appends TempNameFor(name, use) to `out`, which the caller has made room
// for (TempNameLength).
void AppendTempName(std::string_view name, TempUse use, std::string* out) {
  out->append(kTempPrefix);
  if (use == TempUse::kStandalone) out->push_back('~');
  out->append(name);
  out->push_back('.');
  AppendRandomToken(out);
  out->append(kTempSuffix);
}

size_t TempNameLength(std::string_view name) {
  return kTempPrefix.size() + 1 + name.size() + 1 + kTempTokenLength + kTempSuffix.size();
}

// The token: exactly the hexadecimal digits RandomToken writes, between
// the final name and the suffix.
bool IsTokenAndSuffix(std::string_view rest) {
  if (rest.size() != 1 + kTempTokenLength + kTempSuffix.size() || rest[0] != '.') return false;
  if (rest.substr(rest.size() - kTempSuffix.size()) != kTempSuffix) {
    return false;
  }
  std::string_view token = rest.substr(1, rest.size() - 1 - kTempSuffix.size());
  return std::all_of(token.begin(), token.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string TempNameFor(std::string_view name, TempUse use) {
  std::string out;
  out.reserve(TempNameLength(name));
  AppendTempName(name, use, &out);
  return out;
}

bool IsTempName(std::string_view name) {
  return name.size() > kTempPrefix.size() + kTempSuffix.size() &&
         name.substr(0, kTempPrefix.size()) == kTempPrefix &&
         name.substr(name.size() - kTempSuffix.size()) == kTempSuffix;
}

bool IsTempNameOf(std::string_view name, std::string_view final_name) {
  if (name.size() <= kTempPrefix.size() + final_name.size()) return false;
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  if (!EqualsIgnoreAsciiCase(name.substr(kTempPrefix.size(), final_name.size()), final_name)) {
    return false;
  }
  return IsTokenAndSuffix(name.substr(kTempPrefix.size() + final_name.size()));
}

Status PendingFile::CreateBeside(FileSystem* fs, std::string final_path,
                                 std::unique_ptr<PendingFile>* out, TempUse use) {
  // Built in one string: a commit makes a dozen of these per data set.
  const PathParts parts = SplitPathView(final_path);
  std::string temp_path;
  const bool in_folder = parts.name.size() != final_path.size();
  temp_path.reserve((in_folder ? parts.dir.size() + 1 : 0) + TempNameLength(parts.name));
  if (in_folder) {
    temp_path.append(parts.dir);
    if (!EndsWithSeparator(temp_path)) temp_path.push_back(kPathSeparator);
  }
  AppendTempName(parts.name, use, &temp_path);

  std::unique_ptr<WritableFile> file;
  Status s = fs->CreateNewWritable(temp_path, &file);
  // Nothing to clean up on failure: what stands at that name, if anything,
  // is not ours.
  if (!s.ok() && (s.reason() == SystemErrorReason(SystemError::kAccessDenied) ||
                  s.reason() == SystemErrorReason(SystemError::kReadOnlyDrive))) {
    // No new file may be made there: the folder is what the user must
    // change, not a file that is not there yet.
    return Status::IoError(
        ParentFolder(final_path),
        std::string(SystemErrorReason(SystemError::kFolderNotWritable)) + "（" + s.reason() + "）");
  }
  if (!s.ok()) return UnderFinalName(s, temp_path, final_path);
  out->reset(new PendingFile(fs, std::move(final_path), std::move(temp_path), std::move(file)));
  return Status::Ok();
}

PendingFile::PendingFile(FileSystem* fs, std::string final_path, std::string temp_path,
                         std::unique_ptr<WritableFile> file)
    : fs_(fs),
      final_path_(std::move(final_path)),
      temp_path_(std::move(temp_path)),
      file_(std::move(file)) {}

PendingFile::~PendingFile() { Discard(); }

Status PendingFile::Append(std::string_view data) {
  if (!file_) return SystemErrorStatus(temp_path_, SystemError::kFileClosed);
  Status s = UnderFinalName(file_->Append(data), temp_path_, final_path_);
  if (!s.ok()) {
    if (failure_.ok()) failure_ = s;
    return s;
  }
  size_ += data.size();
  hash_.Add(data);
  return s;
}

Status PendingFile::SetModificationTime(int64_t mtime_ns) {
  if (!file_) return Status::IoError(temp_path_, "ファイルは既に閉じられています");
  return UnderFinalName(file_->SetModificationTime(mtime_ns), temp_path_, final_path_);
}

Status PendingFile::Finish() {
  if (!file_) return SystemErrorStatus(temp_path_, SystemError::kFileClosed);
  Status s = UnderFinalName(file_->Sync(), temp_path_, final_path_);
  Status c = UnderFinalName(file_->Close(), temp_path_, final_path_);
  file_.reset();
  if (!s.ok() && failure_.ok()) failure_ = s;
  if (!c.ok() && failure_.ok()) failure_ = c;
  // A failed Append earlier makes the file incomplete even when the flush
  // succeeds, so Finish reports it too.
  return failure_;
}

Status PendingFile::FinishAll(FileSystem* fs, std::span<PendingFile* const> files,
                              std::span<WritableFile* const> also) {
  std::vector<WritableFile*> open(also.begin(), also.end());
  open.reserve(files.size() + also.size());
  Status first;
  for (PendingFile* f : files) {
    if (!f->file_) {
      if (first.ok()) first = SystemErrorStatus(f->temp_path_, SystemError::kFileClosed);
      continue;
    }
    if (!f->failure_.ok() && first.ok()) first = f->failure_;
    open.push_back(f->file_.get());
  }
  if (first.ok()) {
    Status s = fs->SyncAll(open);
    if (!s.ok()) {
      // The error names a temporary file; the user knows only the final name.
      for (PendingFile* f : files) {
        if (s.file() == f->temp_path_) s = UnderFinalName(s, f->temp_path_, f->final_path_);
      }
      first = s;
    }
  }
  for (PendingFile* f : files) {
    if (!f->file_) continue;
    Status c = UnderFinalName(f->file_->Close(), f->temp_path_, f->final_path_);
    f->file_.reset();
    if (!c.ok() && first.ok()) first = c;
  }
  // One file not on the device makes the whole group unusable: a commit
  // must never move some of them.
  if (!first.ok()) {
    for (PendingFile* f : files) {
      if (f->failure_.ok()) f->failure_ = first;
    }
  }
  return first;
}

Status PendingFile::MoveIntoPlace() {
  if (done_) return SystemErrorStatus(temp_path_, SystemError::kAlreadyMovedOrRemoved);
  if (file_) return SystemErrorStatus(temp_path_, SystemError::kNotFinished);
  // An incomplete or unflushed file must never replace the final one.
  if (!failure_.ok()) return failure_;
  Status s = UnderFinalName(fs_->RenameFile(temp_path_, final_path_), temp_path_, final_path_);
  if (s.ok()) done_ = true;
  return s;
}

void PendingFile::Discard() {
  if (done_) return;
  if (file_) {
    (void)file_->Close();  // the file is thrown away; its errors do not matter
    file_.reset();
  }
  // Best effort: a temporary left behind is removed when the directory is
  // next converted.
  (void)fs_->RemoveFile(temp_path_);
  done_ = true;
}

}  // namespace ver4
