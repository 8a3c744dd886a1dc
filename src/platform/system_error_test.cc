/*
 * Checks which kind of Status each listed SystemError becomes and what it says. A table pairs each
 * error with the kind a caller would branch on; the loop builds a Status for a fixed path and
 * compares its kind, file and reason. KindOf folds the Status predicates into one value, so a row
 * needs a single expectation. The set of reasons outlives each pass, which lets a wording be
 * compared with those of all earlier rows.
 */
#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ver4 {
namespace {

enum class Kind { kNotFound, kIoError, kBusy, kUnsupported };

Kind KindOf(const Status& s) {
  if (s.IsNotFound()) return Kind::kNotFound;
  if (s.IsBusy()) return Kind::kBusy;
  if (s.IsUnsupported()) return Kind::kUnsupported;
  // Reached by elimination: a kIoError row shows that the three predicates above said no, not that
  // a fourth said yes.
  return Kind::kIoError;
}

// What a caller decides by the Status's kind: a missing name is not an
// error for many, a lock another run holds is waited for, a drive without
// locks is run without one. Each fault reads its own words.
TEST(SystemErrorTest, EachFaultHasItsKindAndReasonOfItsOwn) {
  struct Case {
    SystemError error;
    Kind kind;
  };
  // The rows are written out by hand, so an error added to SystemError is tested only once it has
  // a row here.
  const Case cases[] = {
      {SystemError::kNotFound, Kind::kNotFound},
      {SystemError::kNotADirectoryOnTheWay, Kind::kNotFound},
      {SystemError::kInvalidName, Kind::kNotFound},
      {SystemError::kNetworkPathNotFound, Kind::kNotFound},
      {SystemError::kAccessDenied, Kind::kIoError},
      {SystemError::kDiskFull, Kind::kIoError},
      {SystemError::kQuotaExceeded, Kind::kIoError},
      {SystemError::kReadOnlyDrive, Kind::kIoError},
      {SystemError::kIoFault, Kind::kIoError},
      {SystemError::kIsDirectory, Kind::kIoError},
      {SystemError::kNotAFile, Kind::kIoError},
      {SystemError::kNotAFolder, Kind::kIoError},
      {SystemError::kInUse, Kind::kIoError},
      {SystemError::kTooManyOpenFiles, Kind::kIoError},
      {SystemError::kNameTooLong, Kind::kIoError},
      {SystemError::kAlreadyExists, Kind::kIoError},
      {SystemError::kIsLink, Kind::kIoError},
      {SystemError::kNotRegularFile, Kind::kIoError},
      {SystemError::kDriveNotReady, Kind::kIoError},
      {SystemError::kNetworkLost, Kind::kIoError},
      {SystemError::kFileClosed, Kind::kIoError},
      {SystemError::kFolderNotWritable, Kind::kIoError},
      {SystemError::kNotFinished, Kind::kIoError},
      {SystemError::kAlreadyMovedOrRemoved, Kind::kIoError},
      {SystemError::kLockHeld, Kind::kBusy},
      {SystemError::kNoLocksOnDrive, Kind::kUnsupported},
      {SystemError::kNoMoreThreads, Kind::kIoError},
  };
  std::set<std::string> reasons;
  for (const Case& c : cases) {
    const std::string reason = SystemErrorReason(c.error);
    SCOPED_TRACE(reason);
    Status s = SystemErrorStatus("/site/B-1/X1.txt", c.error);
    EXPECT_EQ(KindOf(s), c.kind);
    EXPECT_EQ(s.file(), "/site/B-1/X1.txt");
    // The reason must match exactly, so the path stays out of it and is found in file() alone.
    EXPECT_EQ(s.reason(), reason);
    EXPECT_TRUE(reasons.insert(reason).second) << "two faults read the same";
  }
}

}  // namespace
}  // namespace ver4
