// What the masters say to the user: every error and warning about a soil-name
// master, in one place, so that the same fault reads the same wherever it
// is found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "masters/master_format.h"
#include "platform/status.h"

namespace ver4::master_messages {

// Finding and reading a master.
Status NotFound(const std::string& path);  // no file of that name in any letter case
Status FolderUnreadable(const std::string& path, const Status& cause);
Status Unreadable(const std::string& path, const Status& cause);
Status IsLink(const std::string& path);
Status NotRegularFile(const std::string& path);
Status TooLarge(const std::string& path, uint64_t size);  // past kMasterMaxBytes

// The records of a master. Lines are 1-based; records are counted from 1.
Status TooManyFields(const std::string& path, size_t line);
Status TooFewFields(const std::string& path, size_t line);
Status RecordCutShort(const std::string& path, size_t record);
Status TooManyRecords(const std::string& path, int room);
Status CodeOutOfRange(const std::string& path, size_t record);
Status LastFieldOutOfRange(const std::string& path, size_t record);

// An insertion that would make the master read differently.
Status InsertionInsideRecord(const std::string& path, size_t line);
Status LastLineWouldChange(const std::string& path, size_t line);
Status RewriteWouldNotReadTheSame(const std::string& path);
Status CannotMakeLine(const std::string& path);

// Replacing a master.
Status ChangedByAnotherProgram(const std::string& path);
Status CannotCreateTemp(const std::string& path, const Status& cause);
Status CannotWriteTemp(const std::string& path, std::string_view temp_name, const Status& cause);
Status CannotReplace(const std::string& path, std::string_view temp_name, const Status& cause);

// Warnings: a word that keeps the master's default code. `path` is the
// master, `word` the word's Shift-JIS bytes.
Warning WordBreaksFields(const std::string& path, MasterKind kind, std::string_view word);
Warning BandFull(const std::string& path, MasterKind kind, std::string_view word);
// The name field of its line would not read back as the word (it ends in a
// lead byte of its own).
Warning NameWouldNotReadBack(const std::string& path, MasterKind kind, std::string_view word);
// A quality word longer than the name field: its cut would be found inside
// every later text.
Warning WordTooLong(const std::string& path, MasterKind kind, std::string_view word);
// A line this run wrote, which another program's save dropped, was put
// back under its code.
Warning LinePutBack(const std::string& path, std::string_view code, std::string_view word);

// A data set converted with a code that, after another program saved the
// master, names another word (`now`, Shift-JIS; empty when the code names
// nothing and its line could not be put back).
Status CodeLost(const std::string& path, std::string_view code, std::string_view word,
                std::string_view now);

}  // namespace ver4::master_messages
