// The names a data set's conversion reads, writes and consumes, in one
// place: what the program may remove from a data set's folder is decided
// from these names alone, never from a name's shape (a user's
// "~v4c-notes.tmp" is the user's). The steps name their files themselves;
// file_names_test.cc converts a data set of every input through a file
// system that records every name, and holds the steps to these lists.
#pragma once

#include <cstdint>
#include <string_view>

namespace ver4 {

// Every input a step looks up (whatever its letter case): an empty one is
// deleted with the commit.
inline constexpr std::string_view kDataSetInputs[] = {
    "titl01.txt", "titl02.txt", "titl03.txt", "X1.TXT",   "CNT.TXT",  "X3.TXT",
    "X4.TXT",     "X5.TXT",     "X5.hed",     "X5.hd2",   "X6.TXT",   "X7.TXT",
    "X11.TXT",    "X12.TXT",    "X120.TXT",   "X14.TXT",  "R13.TXT",  "R30.TXT",
    "R31.TXT",    "R32.TXT",    "R33.TXT",    "R34.TXT",  "R35.TXT",  "R41.TXT",
    "R72.TXT",    "K100.TXT",   "L200.TXT",   "L201.TXT", "L202.TXT",
};

// The inputs a commit deletes whatever their size, once it has read them.
inline constexpr std::string_view kConsumedInputs[] = {
    "titl01.txt", "titl02.txt", "titl03.txt", "X5.hed", "X5.hd2",
};

// Every output a step writes, by its exact name.
inline constexpr std::string_view kDataSetOutputs[] = {
    "Titl1.txt", "Titl2.txt", "CNT.TXT",    "N1.txt",    "N1A.txt",   "N3.txt",
    "N3_1.txt",  "N4.txt",    "N5.txt",     "N5.hed",    "N5.hd2",    "N6.txt",
    "D40.txt",   "N7.txt",    "N11.txt",    "N12.txt",   "N13.txt",   "G30.txt",
    "G31.txt",   "G32.txt",   "G33.txt",    "G34.txt",   "G35.txt",   "G41.txt",
    "G41A.txt",  "G41B.txt",  "G72.txt",    "G100.TXT",  "G101.txt",  "MITUDO.txt",
    "G9033.txt", "G9051.txt", "G90511.txt", "G9053.txt", "G9054.txt", "G9055.txt",
};

// Whatever the letter case.
bool IsDataSetInput(std::string_view name);
bool IsConsumedInput(std::string_view name);
bool IsDataSetOutput(std::string_view name);

// True for a name that the commit note may list: an input the commit
// consumes, or (at `size` 0) an empty input; never an output.
bool MayBeNoted(std::string_view name, uint64_t size);

}  // namespace ver4
