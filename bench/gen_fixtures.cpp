// Writes a dialing directory "TULMA.FON" of N entries and a call log
// "tulma.log" of M calls the way a terminal program would have grown them
// over years of use: a date line whenever the program was started, dial
// attempts, busy signals, carrier messages, file transfers, line errors, and
// for every call its two-line record (the connect line with the called name in
// columns 40-63, then the minutes in columns 28-29). CR LF line ends.
//
// The output depends only on the arguments: the same seed gives the same
// bytes with every compiler and library (own generator and distributions, one
// random draw per statement, no floating point beyond IEEE basic operations).
//
// With -e FILE it also writes what it knows it put into the log, in the form
// the benchmark compares against:
//   Start: <start date>
//   <entry name> TAB <minutes> TAB <calls>      one line per directory line
//   TOTALS TAB <minutes> TAB <calls>
//
// usage: gen_fixtures -n ENTRIES -m CALLS [-s SEED] [-y YEARS] [-o DIR] [-e FILE]
//        gen_fixtures -z PATTERN -i LOG [-s SEED] [-o DIR]
//
// With -z it writes DIR/tulma.log as LOG with NULs put in by PATTERN, never
// between a CR and the LF after it, so that its lines once the NULs are
// dropped, and so its tally, are LOG's:
//   line-ends   one NUL after every line end
//   bytes       one NUL after every byte (but a CR that an LF follows)
//   runs-N      N NULs after every line end; from 128 on after every
//               (N / 64)th, so that the NULs are about as many as the bytes
//   mixed       runs of 1 to 4096 NULs (most of them short) at random places,
//               before CRs and after LFs among them, and the data ended by
//               NULs, an end mark and bytes after it that are never read

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t name_width = 24;        // directory and log name field
constexpr std::size_t name_column = 40;       // first column of the log's name field
constexpr std::size_t minutes_column = 28;    // first column of the minutes field
constexpr std::size_t date_column = 8;        // first column of the date field
constexpr const char* line_end = "\r\n";

// splitmix64: small, fast, and the same everywhere.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>((next() >> 32) * n >> 32); }
  // Uniform in [lo, hi].
  int between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1))); }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }
  template <class T> const T& pick(const std::vector<T>& v) { return v[below(static_cast<std::uint32_t>(v.size()))]; }
};

const std::vector<std::string> name_heads = {
    "Blue Moon", "Dragon's Lair", "Starbase", "Night Owl", "Midnight", "Silver Streak", "Crystal Cave",
    "Black Hole", "Red Planet", "Lighthouse", "Safe Harbor", "Shadowland", "Thunder Road", "Pirate's Cove",
    "Electric Eye", "Cosmic Cow", "Twilight Zone", "Lost Souls", "Iron Horse", "Golden Gate", "Emerald City",
    "Crossroads", "Paradise", "Nexus", "Outpost 9", "Frontier", "Keystone", "Rainbow", "Sunset Strip",
    "Polar Bear", "Wizard's Tower", "Data Dungeon", "Byte Bazaar", "The Well", "Hacker's Haven",
    "Modem Madness", "Micro Mart", "Phoenix", "Cheshire Cat", "Grey Matter", "Deep Space", "Ham Shack",
    "Sandbox", "Toolbox", "Rusty Nail", "Bit Bucket", "Lunatic Fringe", "Atari Corner", "Amiga Annex",
    "Turbo Zone", "Basic Instinct", "Code Kitchen", "Night Shift", "Graveyard", "Swamp", "Treehouse",
    "Jolly Roger", "Kludge", "Mainframe", "Zeppelin"};
const std::vector<std::string> name_tails = {
    "BBS", "Board", "Online", "Systems", "Exchange", "Connection", "Link", "Net", "RBBS", "Opus",
    "Express", "Station", "Cafe", "Mail", "Archive", "Depot", "Fido", "Node 2", "II", "Info Line"};

const std::vector<std::string> file_stems = {
    "GAMES", "UTIL", "PKZ", "ARC", "DOOM", "TETRIS", "EDIT", "FONTS", "VIRSCAN", "NEWS", "NODELIST",
    "TURBO", "QMODEM", "PROCOMM", "SHAREWAR", "ANSIART", "GIFS", "MUSIC", "DRIVERS", "BASIC", "PASCAL",
    "HOSTMSG", "DOORS", "TRIVIA", "QWKPKT", "MAILBAG", "LIST", "BUGFIX"};
const std::vector<std::string> file_kinds = {"ZIP", "ARC", "LZH", "EXE", "TXT", "GIF", "ZOO", "QWK", "DOC"};
const std::vector<std::string> protocols = {"Zmodem", "Ymodem", "Xmodem", "Kermit", "Ymodem-G", "Xmodem-1K"};
const std::vector<std::string> failed_dial = {"BUSY", "NO CARRIER", "NO ANSWER", "NO DIALTONE", "VOICE"};
const std::vector<std::string> weekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const std::vector<int> speeds = {300, 1200, 1200, 2400, 2400, 2400, 2400, 9600, 9600, 14400};

struct Entry {
  std::string name;   // as written in columns 1-24 and in the log's name field
  std::string phone;
  double weight = 0;  // share of the calls it gets
  long minutes = 0;
  long calls = 0;
};

struct Options {
  long entries = 50;
  long calls = 20000;
  std::uint64_t seed = 1;
  double years = 12;
  std::string dir = ".";
  std::string expected;
  std::string nul_pattern;  // -z
  std::string input;        // -i
};

[[noreturn]] void usage() {
  std::fputs("usage: gen_fixtures -n ENTRIES -m CALLS [-s SEED] [-y YEARS] [-o DIR] [-e FILE]\n"
             "       gen_fixtures -z PATTERN -i LOG [-s SEED] [-o DIR]\n", stderr);
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (i + 1 >= argc) usage();
    const char* v = argv[++i];
    char* end = nullptr;
    if (a == "-n") o.entries = std::strtol(v, &end, 10);
    else if (a == "-m") o.calls = std::strtol(v, &end, 10);
    else if (a == "-s") o.seed = std::strtoull(v, &end, 10);
    else if (a == "-y") o.years = std::strtod(v, &end);
    else if (a == "-o") o.dir = v;
    else if (a == "-e") o.expected = v;
    else if (a == "-z") o.nul_pattern = v;
    else if (a == "-i") o.input = v;
    else usage();
    if (end != nullptr && *end != '\0') usage();
  }
  if (o.entries < 1 || o.calls < 0 || o.years <= 0) usage();
  return o;
}

std::string phone_number(Random& r) {
  char buf[32];
  int area = r.between(201, 989);
  int exchange = r.between(200, 999);
  int line = r.between(0, 9999);
  std::snprintf(buf, sizeof buf, "1-%03d-%03d-%04d", area, exchange, line);
  return buf;
}

// Unique names of at most 24 characters; a long combination is cut at 24 the
// way the directory's fixed field cuts it.
std::vector<Entry> make_directory(Random& r, long count) {
  std::vector<Entry> entries;
  std::set<std::string> taken;
  for (long i = 0; static_cast<long>(entries.size()) < count; ++i) {
    std::string name = r.pick(name_heads);
    name += " " + r.pick(name_tails);
    if (i > count * 20) name += " " + std::to_string(i);  // the pools are used up
    if (name.size() > name_width) name.resize(name_width);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!taken.insert(name).second) continue;
    Entry e;
    e.name = name;
    e.phone = phone_number(r);
    entries.push_back(e);
  }
  // A few favourite systems get most of the calls (Zipf-like, exponent 1/2),
  // in an order unrelated to the directory's.
  std::vector<std::size_t> rank(entries.size());
  for (std::size_t i = 0; i < rank.size(); ++i) rank[i] = i;
  for (std::size_t i = rank.size(); i > 1; --i) std::swap(rank[i - 1], rank[r.below(static_cast<std::uint32_t>(i))]);
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[rank[i]].weight = 1.0 / std::sqrt(static_cast<double>(i + 1));
  // Some entries were never called at all.
  for (auto& e : entries)
    if (r.chance(0.05)) e.weight = 0;
  return entries;
}

struct Calendar {
  int year = 1986, month = 1, day = 6, weekday = 0;  // Monday, January 6th, 1986
  void advance() {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int len = lengths[month - 1];
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) len = 29;
    weekday = (weekday + 1) % 7;
    if (++day > len) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  std::string text() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", month, day, year % 100);
    return buf;
  }
};

// The log, with the checks that keep it honest: no line but a connect line
// may carry a directory name in the name field, and the start date is the
// first line that the start-date scan takes for a date line.
class LogWriter {
 public:
  LogWriter(std::FILE* out, const std::set<std::string>& names) : out_(out), names_(names) {}

  void line(const std::string& text) {
    if (!next_is_minutes_ && names_.count(name_field(text)) != 0) {
      std::fprintf(stderr, "gen_fixtures: internal error: stray name field in: %s\n", text.c_str());
      std::exit(1);
    }
    next_is_minutes_ = false;
    note_date(text);
    put(text);
  }
  void connect_line(const std::string& text) {
    note_date(text);
    put(text);
    next_is_minutes_ = true;
  }
  void flush() {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
      std::perror("gen_fixtures: write");
      std::exit(1);
    }
    buffer_.clear();
  }
  const std::string& start_date() const { return start_date_; }

 private:
  static std::string name_field(const std::string& text) {
    if (text.size() < name_column) return "";
    std::string f = text.substr(name_column - 1, name_width);
    while (!f.empty() && f.back() == ' ') f.pop_back();
    return f;
  }
  void note_date(const std::string& text) {
    if (start_date_ != "00/00/00") return;
    std::string f = text.size() >= date_column ? text.substr(date_column - 1, 8) : "";
    std::string last3 = f.size() > 3 ? f.substr(f.size() - 3) : f;
    if (!last3.empty() && last3[0] == '/') start_date_ = f;
  }
  void put(const std::string& text) {
    buffer_ += text;
    buffer_ += line_end;
    if (buffer_.size() > (1u << 20)) flush();
  }

  std::FILE* out_;
  const std::set<std::string>& names_;
  std::string buffer_;
  std::string start_date_ = "00/00/00";
  bool next_is_minutes_ = false;
};

class Clock {
 public:
  void set(int seconds) { t_ = seconds; }
  void pass(int seconds) { t_ += seconds; }
  std::string text() const {
    int t = t_ % 86400;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return buf;
  }

 private:
  int t_ = 0;
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string file_name(Random& r) {
  std::string stem = r.pick(file_stems);
  if (stem.size() < 8 && r.chance(0.6)) stem += std::to_string(r.between(1, 99));
  if (stem.size() > 8) stem.resize(8);
  return stem + "." + r.pick(file_kinds);
}

// Call length in whole minutes, 0 to 99: mostly short, a few long ones.
int call_minutes(Random& r) {
  int m = 0;
  while (m < 99 && r.below(12) != 0) ++m;
  return m;
}

struct Target {
  Entry* entry;       // null for a number dialled by hand
  std::string name;   // name field of the connect line
  std::string phone;
};

Target choose_target(Random& r, std::vector<Entry>& entries, const std::vector<double>& cumulative) {
  if (r.chance(0.04)) {
    std::string phone = phone_number(r);
    return {nullptr, phone, phone};  // manual dial: the number stands in the name field
  }
  double u = r.unit() * cumulative.back();
  std::size_t lo = 0, hi = cumulative.size() - 1;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (cumulative[mid] > u) hi = mid;
    else lo = mid + 1;
  }
  Entry& e = entries[lo];
  return {&e, e.name, e.phone};
}

// One call from the first dial to the call record; dial attempts that never
// connect come before it.
// Gives the minutes the record holds.
int write_call(LogWriter& log, Random& r, Clock& clock, const Target& t) {
  int attempts = r.chance(0.3) ? r.between(1, 4) : 0;
  for (int a = 0; a <= attempts; ++a) {
    if (a == 0) log.line(format("%s Dialing %s (%s)", clock.text().c_str(), t.name.c_str(),
                                t.entry != nullptr ? t.phone.c_str() : "manual"));
    else log.line(format("%s Redial %d of 10, %s", clock.text().c_str(), a, t.name.c_str()));
    clock.pass(r.between(20, 45));
    if (a < attempts) {
      log.line(format("%s %s", clock.text().c_str(), r.pick(failed_dial).c_str()));
      clock.pass(r.between(5, 30));
    }
  }
  int speed = r.pick(speeds);
  log.line(format("%s CONNECT %d%s", clock.text().c_str(), speed, speed >= 9600 ? "/ARQ/V42BIS" : ""));
  log.line(format("%s Carrier detect, %5d bps, 8N1, ANSI-BBS emulation, capture off", clock.text().c_str(), speed));
  int minutes = call_minutes(r);
  int seconds = minutes * 60 + r.between(0, 59);
  int used = 0;
  int transfers = r.chance(0.45) ? r.between(1, 4) : 0;
  for (int i = 0; i < transfers; ++i) {
    // Each transfer fits in what is left of the call.
    int cps = speed / 10 * r.between(85, 97) / 100;
    int pause = r.between(20, 120);
    int left = seconds - used - pause;
    long bytes = static_cast<long>(r.between(2, 600)) * 1024;
    bytes += r.between(0, 1023);
    if (bytes > static_cast<long>(left) * cps) bytes = static_cast<long>(left) * cps;
    if (bytes < 2048) break;
    int took = static_cast<int>(bytes / cps);
    used += pause + took;
    clock.pass(pause + took);
    bool upload = r.chance(0.2);
    bool aborted = r.chance(0.06);
    const std::string& protocol = r.pick(protocols);
    std::string file = file_name(r);
    log.line(format("%s %-9s %s %-12s %7ld bytes %5d cps  %s", clock.text().c_str(), protocol.c_str(),
                    upload ? "upload  " : "download", file.c_str(), bytes, cps,
                    aborted ? "aborted by remote" : "OK"));
    if (aborted || r.chance(0.08)) {
      int block = r.between(1, 900);
      int retry = r.between(1, 10);
      log.line(format("%s Transmission error, block %d, retry %d", clock.text().c_str(), block, retry));
    }
  }
  if (r.chance(0.05)) log.line(format("%s Capture file CAPTURE.TXT opened", clock.text().c_str()));
  if (used < seconds) clock.pass(seconds - used);
  log.line(format("%s %s", clock.text().c_str(), r.chance(0.15) ? "NO CARRIER" : "Hang-up, DTR dropped"));
  // The call record: name in columns 40-63, then the minutes in columns 28-29.
  log.connect_line(format("%s %-30s%-*s", clock.text().c_str(),
                          format("Call %5d bps %s", speed, t.phone.c_str()).c_str(),
                          static_cast<int>(name_width), t.name.c_str()));
  log.line(format("%s %-18s%2d min.   cost $%3d.%02d", clock.text().c_str(), "Time on line:", minutes,
                  minutes / 4, minutes % 4 * 25));
  static_assert(minutes_column == 28 && name_column == 40, "the formats above place the fields");
  clock.pass(r.between(10, 300));
  return minutes;
}

void write_expected(const Options& o, const std::vector<Entry>& entries, const std::string& start_date) {
  std::FILE* f = std::fopen(o.expected.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "gen_fixtures: cannot create %s: %s\n", o.expected.c_str(), std::strerror(errno));
    std::exit(1);
  }
  long minutes = 0, calls = 0;
  std::fprintf(f, "Start: %s\n", start_date.c_str());
  for (const auto& e : entries) {
    std::fprintf(f, "%s\t%ld\t%ld\n", e.name.c_str(), e.minutes, e.calls);
    minutes += e.minutes;
    calls += e.calls;
  }
  std::fprintf(f, "TOTALS\t%ld\t%ld\n", minutes, calls);
  if (std::fclose(f) != 0) {
    std::perror("gen_fixtures: close");
    std::exit(1);
  }
}

}  // namespace

// LOG with NULs put in by o.nul_pattern, as DIR/tulma.log.
int write_nul_log(const Options& o, Random& r) {
  std::FILE* in = std::fopen(o.input.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "gen_fixtures: cannot read %s: %s\n", o.input.c_str(), std::strerror(errno));
    return 1;
  }
  std::string log;
  char piece[65536];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, in)) > 0;) log.append(piece, got);
  std::fclose(in);
  const std::string& pattern = o.nul_pattern;
  long run = 0;     // runs-N: N
  long every = 1;   // runs-N: after every `every`th line end
  if (pattern.rfind("runs-", 0) == 0) {
    char* end = nullptr;
    run = std::strtol(pattern.c_str() + 5, &end, 10);
    if (*end != '\0' || run < 1 || run > 65536) usage();
    if (run >= 128) every = run / 64;
  } else if (pattern != "line-ends" && pattern != "bytes" && pattern != "mixed") {
    usage();
  }
  std::string out;
  out.reserve(log.size() * 2);
  long line_ends = 0;
  const auto nuls = [&out](long count) { out.append(static_cast<std::size_t>(count), '\0'); };
  // mixed: a run's length, most of them short.
  const auto mixed_run = [&r] { return r.chance(0.9) ? r.between(1, 8) : r.chance(0.8) ? r.between(9, 512) : r.between(513, 4096); };
  for (std::size_t at = 0; at < log.size(); ++at) {
    const char byte = log[at];
    const bool cr_before_lf = byte == '\r' && at + 1 < log.size() && log[at + 1] == '\n';
    if (pattern == "mixed" && byte == '\r' && r.chance(0.05)) nuls(mixed_run());
    out += byte;
    const bool line_end = byte == '\n' && at > 0 && log[at - 1] == '\r';
    if (line_end) ++line_ends;
    if (pattern == "line-ends" && line_end) nuls(1);
    if (pattern == "bytes" && !cr_before_lf) nuls(1);
    if (run > 0 && line_end && line_ends % every == 0) nuls(run);
    if (pattern == "mixed" && !cr_before_lf && r.chance(line_end ? 0.2 : 0.01)) nuls(mixed_run());
  }
  if (pattern == "mixed") {
    nuls(mixed_run());
    out += "\x1A";
    out += "bytes after the end mark\r\n";
  }
  const std::string path = o.dir + "/tulma.log";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "gen_fixtures: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  Options o = parse_options(argc, argv);
  Random r{o.seed * 0x2545F4914F6CDD1DULL + 1};
  if (!o.nul_pattern.empty() || !o.input.empty()) {
    if (o.nul_pattern.empty() || o.input.empty()) usage();
    return write_nul_log(o, r);
  }

  std::vector<Entry> entries = make_directory(r, o.entries);
  std::set<std::string> names;
  for (const auto& e : entries) names.insert(e.name);
  std::vector<double> cumulative;
  double sum = 0;
  for (const auto& e : entries) cumulative.push_back(sum += e.weight);
  if (sum == 0) {
    entries[0].weight = 1;
    cumulative.assign(entries.size(), 1);
  }

  std::string fon_path = o.dir + "/TULMA.FON", log_path = o.dir + "/tulma.log";
  std::FILE* fon = std::fopen(fon_path.c_str(), "wb");
  std::FILE* out = std::fopen(log_path.c_str(), "wb");
  if (fon == nullptr || out == nullptr) {
    std::fprintf(stderr, "gen_fixtures: cannot create the fixtures in %s: %s\n", o.dir.c_str(), std::strerror(errno));
    return 1;
  }
  for (const auto& e : entries) {
    int speed = r.pick(speeds);
    bool script = r.chance(0.3);
    std::fprintf(fon, "%-24s%-16s %5d N81 ANSI %s.SCR\r\n", e.name.c_str(), e.phone.c_str(), speed,
                 script ? "LOGON" : "NONE");
  }

  LogWriter log(out, names);
  log.line("TULMA call log");
  log.line("");
  Calendar day;
  Clock clock;
  double days = o.years * 365.25;
  double per_day = static_cast<double>(o.calls) / (days * 0.85);
  long written = 0;
  while (written < o.calls) {
    if (!r.chance(0.15)) {
      // A day of use: one to three sessions, each started with a date line.
      long today = std::lround(per_day * (0.5 + r.unit()));
      if (today < 1) today = 1;
      if (today > o.calls - written) today = o.calls - written;
      int sessions = today >= 3 ? r.between(1, 3) : 1;
      int start = r.between(8 * 3600, 19 * 3600);
      for (int s = 0; s < sessions; ++s) {
        clock.set(start);
        int port = r.between(1, 2);
        int speed = r.pick(speeds);
        log.line(format("Date : %s  %s  TULMA started, COM%d, %d baud", day.text().c_str(),
                        weekdays[static_cast<std::size_t>(day.weekday)].c_str(), port, speed));
        log.line(format("%s Modem init ATZ S0=0 V1 X4  OK", clock.text().c_str()));
        long here = s + 1 == sessions ? today : today / (sessions - s);
        for (long c = 0; c < here; ++c) {
          if (r.chance(0.12)) {  // gave up on a system that never answered
            Target t = choose_target(r, entries, cumulative);
            log.line(format("%s Dialing %s (%s)", clock.text().c_str(), t.name.c_str(), t.phone.c_str()));
            clock.pass(r.between(30, 60));
            log.line(format("%s %s, dialing aborted", clock.text().c_str(), r.pick(failed_dial).c_str()));
          }
          Target t = choose_target(r, entries, cumulative);
          int minutes = write_call(log, r, clock, t);
          if (t.entry != nullptr) {
            ++t.entry->calls;
            t.entry->minutes += minutes;
          }
        }
        today -= here;
        written += here;
        log.line(format("%s TULMA exit", clock.text().c_str()));
        if (r.chance(0.1)) log.line("");
        start += r.between(3600, 4 * 3600);
      }
    }
    day.advance();
  }
  log.flush();
  if (std::fclose(out) != 0 || std::fclose(fon) != 0) {
    std::perror("gen_fixtures: close");
    return 1;
  }
  if (!o.expected.empty()) write_expected(o, entries, log.start_date());
  return 0;
}
