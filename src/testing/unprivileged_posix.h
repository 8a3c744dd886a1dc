// Running part of a test without the superuser's rights. POSIX only.
#pragma once

#include <functional>
#include <string>

namespace ver4::test {

// The user and group tests drop to (nobody).
inline constexpr unsigned kNobodyId = 65534;

// What `body` returns, run where permissions bind: in a child process as
// nobody when this process is the superuser (whom permissions do not bind),
// else right here. A child that cannot drop its rights, or ends abnormally,
// gives "<...>" naming what went wrong, which no body returns.
std::string RunUnprivileged(const std::function<std::string()>& body);

}  // namespace ver4::test
