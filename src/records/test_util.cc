/*
 * Converts UTF-8 text to CP932 bytes and manages a temporary directory that lives as long as its
 * ScratchDir object, whose other methods resolve names inside it.
 */
#include "records/test_util.h"

#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ver4::testing {

std::string Sj(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv CP932 unavailable");
  std::string in(utf8);
  // CP932 takes at most two bytes for a character, so the output cannot run out of room: "粘土" is 6
  // bytes in, gets 16, leaves 12 unused and is cut to 4.
  std::string out(in.size() * 2 + 4, '\0');
  char* inp = in.data();
  size_t inleft = in.size();
  char* outp = out.data();
  size_t outleft = out.size();
  size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("not representable in CP932");
  out.resize(out.size() - outleft);
  return out;
}

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ver4test-XXXXXX").string();
  // Replaces the X's in tmpl itself, so the path is final only after this call.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::Path(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  std::filesystem::path p(Path(name));
  // Lets name contain subdirectories, as in "a/b.txt".
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::Read(std::string_view name) const {
  std::ifstream f(Path(name), std::ios::binary);
  // Keeps a file that cannot be opened distinct from an empty one, which reads as "".
  if (!f) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool ScratchDir::Exists(std::string_view name) const {
  std::error_code ec;
  return std::filesystem::exists(Path(name), ec);
}

}  // namespace ver4::testing
