// Writes a realistic drive for the benchmarks (scripts/bench): data sets with
// every input kind and 20 to 200 layer records, many more plain folders and
// files around them, the older release's directory (masters of hundreds of
// entries, or ten times that) and a settings folder. The same arguments
// always give the same bytes.
//
//   generate_drive OUT [--data-sets N] [--plain-dirs N] [--masters-scale K]
//                      [--layers-min N] [--layers-max N] [--layer-records N]
//                      [--seed N]
//
// OUT/drive is the drive, OUT/old the older release's directory and
// OUT/settings the settings folder: from OUT, run
//   ver4conv --settings-dir settings drive
// --layer-records N writes one extra data set whose X1.TXT has N records.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace {

namespace fs = std::filesystem;
using ver4::test::Sj;

struct Options {
  std::string out;
  int data_sets = 400;
  int plain_dirs = 2000;
  int masters_scale = 1;
  int layers_min = 20;
  int layers_max = 200;
  long layer_records = 0;
  unsigned seed = 1;
};

void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", p.string().c_str());
    std::exit(2);
  }
}

using ver4::test::Lines;

// The code is written as the masters write it: blank-led with three digits,
// or four digits.
std::string MasterLine(int code, const std::string& sj_name, bool blank) {
  char c[16];
  std::snprintf(c, sizeof c, blank ? " %03d" : "%04d", code);
  return ver4::test::MasterLine(c, sj_name);
}

// A name no soil text holds: 旧 and a number in full-width digits.
std::string FillerName(const char* head, int n) {
  static const char* kDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  std::string s = head;
  std::string digits = std::to_string(n);
  for (char d : digits) s += kDigits[d - '0'];
  return Sj(s);
}

// Soil words: those the masters know and those they lack (inserted once).
const char* kBases[] = {"粘土",           "砂",      "礫",   "シルト", "ローム", "細砂",
                        "中砂",           "粗砂",    "砂礫", "泥炭",   "腐植土", "砂質シルト",
                        "粘土（火山灰）", "有機質土"};
const char* kKnownQualities[] = {"砂質", "粘土質", "シルト質", "礫質"};
const char* kNewQualities[] = {"火山灰質", "腐植質", "凝灰質", "泥質",   "炭質",   "貝殻質",
                               "軽石質",   "雲母質", "石灰質", "珪藻質", "細砂質", "粗砂質"};
const char* kKnownMixtures[] = {"礫混じり", "砂混じり", "貝殻混り", "腐植物混じり"};
const char* kNewMixtures[] = {"木片混じり", "軽石混じり",   "玉石混じり", "転石混じり",
                              "細礫混じり", "砂岩片混じり", "泥岩片混り", "炭化物混じり",
                              "雲母混じり", "火山灰混じり", "有機物混り", "シルト混じり"};
// What soil texts name as their base: every base entry but the bracketed
// one, whose text the base search never matches whole.
const char* kTextBases[] = {"粘土", "砂",   "礫",   "シルト", "ローム",     "細砂",    "中砂",
                            "粗砂", "砂礫", "泥炭", "腐植土", "砂質シルト", "有機質土"};
// Base words no base entry names: inserted into KISHITU.TXT each time met.
const char* kUnknownBases[] = {"盛土", "埋土", "表土"};

void WriteMasters(const Options& o, const fs::path& old) {
  const int k = o.masters_scale;
  std::string kishitu, shitu, majiri;
  for (int i = 1; i <= 500 * k; ++i) {
    int code = i <= 1999 ? i : 4000 + (i - 2000) % 1000;
    kishitu += MasterLine(code, FillerName("旧基", i), false);
  }
  int code = 5000;
  for (const char* b : kBases) kishitu += MasterLine(code++, Sj(b), false);
  for (int i = 0; i < 30 * k; ++i)
    kishitu += MasterLine(5500 + i % 4000, FillerName("旧上", i), false);

  for (int i = 1; i <= 140 * k; ++i) {
    // Codes 10 to 199, then (in the scaled masters) 400 and up: the band
    // new words are given, 200 to 399, stays free.
    int c = i <= 190 ? i + 9 : 400 + (i - 191);
    shitu += MasterLine(c, FillerName("旧質", i), true);
    majiri += MasterLine(
        c, FillerName(i % 3 == 0 ? "旧混" : "旧", i) + (i % 3 == 0 ? Sj("混じり") : ""), true);
  }
  // The known words stand first, as in the older release's own masters.
  std::string shitu_head, majiri_head;
  int q = 1;
  for (const char* w : kKnownQualities) shitu_head += MasterLine(q++, Sj(w), true);
  int m = 1;
  for (const char* w : kKnownMixtures) majiri_head += MasterLine(m++, Sj(w), true);
  Write(old / "KISHITU.TXT", kishitu);
  Write(old / "SHITU.TXT", shitu_head + shitu);
  Write(old / "MAJIRI.TXT", majiri_head + majiri);
  Write(old / "KONNYU.TXT", MasterLine(1, Sj("貝殻"), false) + MasterLine(2, Sj("木片"), false) +
                                MasterLine(5, Sj("腐植物"), false));
  std::vector<std::string> l9, l22;
  const char* items[] = {"含水比",   "土粒子密度", "粒度",    "液性限界",
                         "塑性限界", "湿潤密度",   "一軸圧縮"};
  for (int i = 0; i < 15; ++i) {
    l9.push_back(std::to_string(i + 1) + "," + (i < 7 ? Sj(items[i]) : ""));
    l22.push_back(std::to_string(i + 1) + "," + (i < 5 ? Sj(items[6 - i]) : ""));
  }
  Write(old / "L9.txt", Lines(l9));
  Write(old / "L22.txt", Lines(l22));
}

class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <size_t N>
  const char* Pick(const char* (&a)[N]) {
    return a[Int(0, N - 1)];
  }
  std::string Depth(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "%d.%02d", i, Int(0, 99));
    return b;
  }

  // A soil name as engineers write them: mostly known words, now and then
  // a new mixture or quality word, rarely a base the masters lack.
  std::string SoilName() {
    int r = Int(0, 999);
    std::string s;
    if (r < 5) return Sj(Pick(kUnknownBases));
    if (r < 100) return Sj(std::string(Pick(kBases)) + "と" + Pick(kBases) + "の互層");
    if (Int(0, 2) == 0) s += Int(0, 19) == 0 ? Pick(kNewMixtures) : Pick(kKnownMixtures);
    if (Int(0, 1) == 0) s += Int(0, 19) == 0 ? Pick(kNewQualities) : Pick(kKnownQualities);
    s += Pick(kTextBases);
    return Sj(s);
  }

 private:
  std::mt19937 rng_;
};

void WriteDataSet(Gen& g, const fs::path& d, int layers) {
  std::vector<std::string> x1;
  for (int i = 0; i < layers; ++i) {
    x1.push_back(std::to_string(i + 1) + "," + g.Depth(i + 1) + ",0," + g.SoilName());
  }
  Write(d / "X1.TXT", Lines(x1));
  std::vector<std::string> t1(23), t2(31);
  t1[0] = Sj("東北自動車道（仮称）改築工事に伴う地質調査業務委託");
  t1[1] = Sj("宮城県仙台市青葉区一番町一丁目");
  t1[2] = "B-" + std::to_string(g.Int(1, 99));
  for (int i = 3; i < 9; ++i) t1[i] = std::to_string(g.Int(1, 28));
  t1[9] = Sj("株式会社　東北地盤コンサルタント");
  t1[16] = Sj("仙台河川国道事務所");
  t2[0] = t1[2];
  t2[18] = "12.35";
  t2[22] = "-1.20";
  t2[27] = Sj("標準貫入試験");
  Write(d / "titl01.txt", Lines(t1));
  Write(d / "titl02.txt", Lines(t2));
  Write(d / "titl03.txt", Lines({Sj("予備")}));
  if (g.Int(0, 1)) Write(d / "CNT.TXT", Lines({"", "", "", "", "25", "40", "", "", "", ""}));

  auto rows = [&](int n, auto make) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(make(i));
    return Lines(v);
  };
  const int n = layers / 2 + 1;
  auto head = [&](int i) { return std::to_string(i + 1) + "," + g.Depth(i + 1); };
  Write(d / "X4.TXT",
        rows(3, [&](int i) { return head(i) + ",0,0," + Sj(i % 2 ? "貝殻" : "木片"); }));
  Write(d / "X11.TXT", rows(n, [&](int i) {
          return head(i) + "," + std::to_string(g.Int(1, 50)) + ",0," + Sj("中位の締まり具合");
        }));
  Write(d / "X3.TXT", rows(n, [&](int i) {
          return head(i) + "," + Sj("暗褐") + ",0," + Sj("軟らかい") + ",0," +
                 Sj("細砂を主体とする");
        }));
  Write(d / "X12.TXT", rows(n, [&](int i) {
          return head(i) + "," +
                 Sj("表層は盛土で礫を多く混入する。下部ほど含水が高く、指圧で容易に変形する。");
        }));
  Write(d / "X120.TXT",
        rows(2, [&](int i) { return head(i) + "," + Sj("孔内水位 GL-1.20m（掘削終了時）"); }));
  Write(d / "X5.TXT", rows(n, [&](int i) {
          return head(i) + "," + std::to_string(g.Int(1, 50)) + ",0,4,4,4,0,,,";
        }));
  Write(d / "X5.hed", Lines({Sj("N値,打撃回数")}));
  Write(d / "X5.hd2", Lines({Sj("深度,貫入量")}));
  Write(d / "R30.TXT", rows(n, [&](int i) { return head(i) + ",3,0,2,0"; }));
  Write(d / "R32.TXT", rows(n / 2 + 1, [&](int i) { return head(i) + ",15,0,1,0"; }));
  Write(d / "R41.TXT", rows(n, [&](int i) { return head(i) + ",10,20,30,5,6,,,,"; }));
  Write(d / "X14.TXT", rows(n, [&](int i) { return head(i) + ",1.850,2.650"; }));
  Write(d / "R72.TXT", rows(4, [&](int i) {
          return head(i) + ",12,3,4,0,5," + Sj("試料は乱れの少ない状態で採取した");
        }));
  Write(d / "R13.TXT", rows(4, [&](int i) { return head(i) + "," + Sj("粘土") + ",0"; }));
  Write(d / "X6.TXT", rows(3, [&](int i) {
          std::string f = std::to_string(i + 1) + ",T-" + std::to_string(i + 1) + "," +
                          std::to_string(i + 1) + ",0,1.00,1.80,1,2";
          for (int k = 0; k < 20; ++k) f += ",0";
          const char* names[] = {"含水比", "粒度", "湿潤密度"};
          for (int k = 0; k < 20; ++k) f += "," + (k < 3 ? Sj(names[k]) : "");
          for (int k = 0; k < 20; ++k) f += ",0";
          return f;
        }));
  Write(d / "X7.TXT", rows(2, [&](int i) {
          std::string f =
              std::to_string(i + 1) + ",P-" + std::to_string(i + 1) + ",0,0,1.25,2.5,0,0";
          for (int k = 0; k < 20; ++k) f += k == 3 ? ",A1" : ",";
          for (int k = 0; k < 20; ++k) f += ",";
          for (int k = 0; k < 20; ++k) f += k == 1 ? ",12.3" : ",";
          return f;
        }));
  Write(d / "L200.TXT",
        rows(n, [&](int i) { return head(i) + ",2.00,1.5,2.25,9,12.349,3,4,9,5,6,7,9,8"; }));
  Write(d / "L201.TXT", rows(n, [&](int i) {
          return std::to_string(i + 1) + ",1.5,0.25,3.0,0,4.5,0,0,0,0,0,0,0,0,0";
        }));
  Write(d / "L202.TXT", rows(2, [&](int i) {
          return std::to_string(i + 1) + ",3.00,1.50,12.5,0,0,0,0,0,0,0,0,0,0,0";
        }));
  Write(d / "K100.TXT", Lines({"K100," + Sj("試験結果一覧"), "1,2,3"}));
}

constexpr char kUsage[] =
    "usage: generate_drive OUT [--data-sets N] [--plain-dirs N] [--masters-scale K]\n"
    "                          [--layers-min N] [--layers-max N] [--layer-records N] [--seed N]\n"
    "Writes a generated drive into OUT/drive, the older release's folder into\n"
    "OUT/old and the settings into OUT/settings.\n";

// A whole decimal number, or false.
bool ParseNumber(const char* text, long* v) {
  char* end = nullptr;
  errno = 0;
  *v = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && errno == 0;
}

enum class Parsed { kRun, kHelp, kBad };

Parsed ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
      return Parsed::kHelp;
  }
  // An option where OUT belongs is a mistake, never a folder to write into.
  if (argc < 2 || argv[1][0] == '-') return Parsed::kBad;
  o->out = argv[1];
  if (argc % 2 != 0) return Parsed::kBad;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    long v = 0;
    if (!ParseNumber(argv[i + 1], &v) || v < 0) return Parsed::kBad;
    if (k == "--data-sets")
      o->data_sets = static_cast<int>(v);
    else if (k == "--plain-dirs")
      o->plain_dirs = static_cast<int>(v);
    else if (k == "--masters-scale")
      o->masters_scale = static_cast<int>(v);
    else if (k == "--layers-min")
      o->layers_min = static_cast<int>(v);
    else if (k == "--layers-max")
      o->layers_max = static_cast<int>(v);
    else if (k == "--layer-records")
      o->layer_records = v;
    else if (k == "--seed")
      o->seed = static_cast<unsigned>(v);
    else
      return Parsed::kBad;
  }
  return Parsed::kRun;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  switch (ParseArgs(argc, argv, &o)) {
    case Parsed::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case Parsed::kBad:
      std::fputs(kUsage, stderr);
      return 2;
    case Parsed::kRun:
      break;
  }
  const fs::path out = o.out;
  Gen g(o.seed);
  WriteMasters(o, out / "old");
  Write(out / "settings/Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
  // Relative to the folder the program runs in, so that a copy of OUT
  // converts against its own masters: run it from OUT.
  Write(out / "settings/Vuzure.ini", "[VUZURE]\r\nold/\r\n");

  const fs::path drive = out / "drive";
  fs::create_directories(drive);
  // Sites of 20 data sets; the plain folders spread over them, a few files
  // in some, as photographs and reports lie around real data.
  const int sites = o.data_sets / 20 + 1;
  for (int d = 0; d < o.data_sets; ++d) {
    WriteDataSet(g, drive / ("site" + std::to_string(d % sites)) / ("B-" + std::to_string(d)),
                 g.Int(o.layers_min, o.layers_max));
  }
  for (int p = 0; p < o.plain_dirs; ++p) {
    fs::path dir = drive / ("site" + std::to_string(p % sites)) /
                   ("docs" + std::to_string(p / 100 % 50)) / ("folder" + std::to_string(p));
    fs::create_directories(dir);
    if (p % 4 == 0) Write(dir / "photo.jpg", std::string(512, 'j'));
    if (p % 8 == 0) Write(dir / "memo.txt", "memo\r\n");
  }
  if (o.layer_records > 0) {
    std::string x1;
    x1.reserve(static_cast<size_t>(o.layer_records) * 40);
    for (long i = 0; i < o.layer_records; ++i) {
      x1 += std::to_string(i + 1) + "," + g.Depth(static_cast<int>(i % 1000)) + ",0," +
            g.SoilName() + "\r\n";
    }
    Write(drive / "large" / "B-big" / "X1.TXT", x1);
  }
  return 0;
}
