// Running part of a test without the superuser's rights. POSIX only.
#pragma once

#include <functional>
#include <string>

namespace ver4::test {

// The user and group tests drop to (nobody).
inline constexpr unsigned kNobodyId = 65534;

// Drops every supplementary group and becomes the user and group `id`, for
// good; false when that is refused. For a child process: only the
// superuser may.
bool BecomeUser(unsigned id);

// What `body` returns, run where permissions bind: in a child process as
// nobody when this process is the superuser (whom permissions do not bind),
// else right here. A child that cannot drop its rights, or ends abnormally,
// gives "<...>" naming what went wrong, which no body returns.
std::string RunUnprivileged(const std::function<std::string()>& body);

// The mode to give a file made here so that RunUnprivileged's body meets it
// as another account's file of `mode`: `mode` itself when this process is
// the superuser (the file is the superuser's, the body runs as nobody),
// else the bits `mode` gives other accounts, for its owner too, since the
// body runs as the file's owner then.
unsigned ForeignMode(unsigned mode);

}  // namespace ver4::test
