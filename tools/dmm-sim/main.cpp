// dmm-sim: a bench multimeter on a pseudo-terminal. Each "D" it receives is answered with four
// reading lines (function code 2, value 7, unit 4 characters, each ended by CR), as the meter does.
// With --replug-after it also goes away and comes back as a USB adapter does when pulled and put
// back: the terminal is hung up and its link removed, later a new terminal appears at the same link.
// With --scpi it is a SCPI bench meter instead (Scpi.cpp).
#include "Scpi.h"

#include <cmath>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Set to 1 by the SIGINT and SIGTERM handler, and by the main loop itself to end the run. stayAway
// reads it, and RunScpi is handed it as its stop flag.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

struct Options
{
    std::string link;
    std::string scenario = "dcv";
    // The silence covers polls silentAfter through silentAfter+silentPolls-1. With 5 and 3, polls
    // 5, 6 and 7 go unanswered and poll 8 is answered again. A silentAfter of -1 means the meter
    // is never silent.
    long silentAfter = -1;
    long silentPolls = -1; // how many polls the silence lasts; -1 for ever
    long exitAfter = -1;
    // Only the "change" scenario uses it: the poll with exactly this number gets a DC line with a
    // blank unit, and every later poll gets AC voltage.
    long changeAfter = 10;
    unsigned seed = 1;
    bool quiet = false;
    // When true, writeAll sends each response in random pieces of 1 to 20 bytes with a 2 ms pause
    // after each; --whole clears it.
    bool chunked = true;
    // A value of -1 turns replugging off. replugsLeft then starts at 0, so awayMs and replugs are
    // never read.
    long replugAfter = -1;
    long awayMs = 1000;
    long replugs = 1;
    std::string log;
    // Filled from --scpi, --latency, --overload-every and --drop-after. Its seed and quiet are
    // copied from the top-level fields once parsing ends.
    ScpiOptions scpi;
};

void usage()
{
    std::fprintf(stderr,
                 "usage: dmm-sim --link PATH [--scenario NAME] [--seed N] [--silent-after N [--silent-polls N]]\n"
                 "               [--exit-after N] [--change-after N] [--whole] [--quiet]\n"
                 "               [--replug-after N [--away MS] [--replugs K]] [--log FILE]\n"
                 "       dmm-sim --scpi tcp:127.0.0.1:PORT|pty:PATH [--latency MS] [--overload-every N]\n"
                 "               [--drop-after N] [--seed N] [--quiet] [--log FILE]\n"
                 "scenarios:\n"
                 "  dcv        DC voltage wandering slowly (default)\n"
                 "  aci        AC current\n"
                 "  ohm        resistance with overloads (\"OL\", \" O.L\", \"-OL\")\n"
                 "  change     DC voltage, then after --change-after polls a DC line with a blank unit,\n"
                 "             then AC voltage\n"
                 "  blank      SUB1 to SUB3 left blank\n"
                 "  short      every response one character short (55 characters)\n"
                 "  garbage    stray bytes before some responses\n"
                 "  range      DC voltage swinging across 1 V, shown in mV below it (autoranging)\n"
                 "--silent-after N  stop answering after N polls; --exit-after N  exit after N polls\n"
                 "--silent-polls N  answer again after N polls of silence (a meter switched back on)\n"
                 "--whole  write each response at once instead of in small pieces\n"
                 "--replug-after N  after N polls since the link (re)appeared, the next poll is not\n"
                 "             answered: the device goes away instead (the terminal is closed, so a\n"
                 "             program holding it sees a hang-up, and the link is removed)\n"
                 "--away MS    stay away MS milliseconds (default 1000), then come back as a new\n"
                 "             pseudo-terminal behind the same link\n"
                 "--replugs K  go away K times (default 1), then stay\n"
                 "--log FILE   one line per event: \"<ms> <event>\", ms counted from the wall clock at\n"
                 "             start on a monotonic clock; events: \"up <terminal>\", \"poll <n>\" (answered),\n"
                 "             \"silent <n>\", \"gone\", \"back <terminal>\", \"exit\"\n"
                 "SCPI meter:\n"
                 "--scpi tcp:HOST:PORT  one client at a time on that IPv4 address (PORT 0: a free port,\n"
                 "             printed as \"dmm-sim: scpi tcp HOST:PORT\"); --scpi pty:PATH  a pseudo-terminal\n"
                 "             behind the link PATH\n"
                 "--latency MS  each answer waits MS milliseconds\n"
                 "--overload-every N  every Nth reading (READ? or MEAS?) is the overload +9.90000000E+37\n"
                 "--drop-after N  close the connection (hang up the terminal) after N answers\n"
                 "             log events: \"listen <port or terminal>\", \"connect\", \"query <command>\",\n"
                 "             \"answer <n>\", \"error <code>\", \"drop\", \"disconnect\", \"exit\"\n");
}

// Returns false for an unknown option or a bad combination. It exits with status 2 itself when a
// value is missing or not a number, and with 0 after --help.
bool parse(int argc, char **argv, Options &o)
{
    // The combination checks run only after the loop, because --scpi may come after the options it
    // rules out.
    bool replugSet = false; // --away or --replugs, which mean nothing without --replug-after
    std::string serialOnly, scpiOnly; // an option of one meter given to the other
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the following argument as this option's value by advancing i, so the loop skips
        // it.
        auto next = [&](const char *what) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "dmm-sim: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        // Rejects an empty value, trailing characters and negatives: "12x" and "-1" both fail. The
        // -1 defaults can therefore only be had by leaving the option out.
        auto number = [&](const char *what) {
            const char *v = next(what);
            char *end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (!*v || *end || n < 0) {
                std::fprintf(stderr, "dmm-sim: %s wants a whole number, not '%s'\n", what, v);
                std::exit(2);
            }
            return n;
        };
        // Recorded before dispatch. Only the last such option is kept, and that is the one the
        // error message names.
        if (a == "--link" || a == "--scenario" || a == "--silent-after" || a == "--silent-polls" ||
            a == "--exit-after" || a == "--change-after" || a == "--replug-after" || a == "--away" ||
            a == "--replugs" || a == "--whole")
            serialOnly = a;
        if (a == "--latency" || a == "--overload-every" || a == "--drop-after")
            scpiOnly = a;
        if (a == "--link")
            o.link = next("--link");
        else if (a == "--scpi")
            o.scpi.endpoint = next("--scpi");
        else if (a == "--latency")
            o.scpi.latencyMs = number("--latency");
        else if (a == "--overload-every")
            o.scpi.overloadEvery = number("--overload-every");
        else if (a == "--drop-after")
            o.scpi.dropAfter = number("--drop-after");
        else if (a == "--scenario")
            o.scenario = next("--scenario");
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(number("--seed"));
        else if (a == "--silent-after")
            o.silentAfter = number("--silent-after");
        else if (a == "--silent-polls")
            o.silentPolls = number("--silent-polls");
        else if (a == "--exit-after")
            o.exitAfter = number("--exit-after");
        else if (a == "--change-after")
            o.changeAfter = number("--change-after");
        else if (a == "--replug-after")
            o.replugAfter = number("--replug-after");
        else if (a == "--away")
            o.awayMs = number("--away"), replugSet = true;
        else if (a == "--replugs")
            o.replugs = number("--replugs"), replugSet = true;
        else if (a == "--log")
            o.log = next("--log");
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--whole")
            o.chunked = false;
        else if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        } else {
            std::fprintf(stderr, "dmm-sim: unknown option '%s'\n", a.c_str());
            usage();
            return false;
        }
    }
    // Copied here so that both meters honour --seed and --quiet whichever mode runs.
    o.scpi.seed = o.seed;
    o.scpi.quiet = o.quiet;
    // SCPI mode returns early, so the scenario and replug checks are skipped. Every serial option,
    // --link included, is refused here.
    if (!o.scpi.endpoint.empty()) {
        std::string why;
        if (!serialOnly.empty()) {
            std::fprintf(stderr, "dmm-sim: %s is not for the SCPI meter\n", serialOnly.c_str());
            return false;
        }
        if (!ScpiEndpointValid(o.scpi.endpoint, &why)) {
            std::fprintf(stderr, "dmm-sim: %s, not '%s'\n", why.c_str(), o.scpi.endpoint.c_str());
            return false;
        }
        return true;
    }
    if (!scpiOnly.empty()) {
        std::fprintf(stderr, "dmm-sim: %s needs --scpi ENDPOINT\n", scpiOnly.c_str());
        return false;
    }
    static const char *known[] = {"dcv", "aci", "ohm", "change", "blank", "short", "garbage", "range"};
    bool ok = false;
    for (const char *k : known)
        ok = ok || o.scenario == k;
    if (!ok) {
        std::fprintf(stderr, "dmm-sim: unknown scenario '%s'\n", o.scenario.c_str());
        return false;
    }
    if (replugSet && o.replugAfter < 0) {
        std::fprintf(stderr, "dmm-sim: --away and --replugs need --replug-after N\n");
        return false;
    }
    if (o.link.empty()) {
        std::fprintf(stderr, "dmm-sim: --link PATH or --scpi ENDPOINT is required\n");
        return false;
    }
    return true;
}

// One reading line: code (2), value (7, right-aligned), unit (4, left-aligned).
std::string line(const char *code, const std::string &value, const char *unit)
{
    char buf[32];
    // Precision truncates each field and width pads it, so the line is always exactly 13
    // characters. For example, ("DC", "1.235", "V") gives "DC", two spaces, "1.235", "V" and three
    // spaces.
    std::snprintf(buf, sizeof buf, "%-2.2s%7.7s%-4.4s", code, value.c_str(), unit);
    return buf;
}

// printf rounding, e.g. fixed(0.96125, 1) is "1.0", and fixed(1.2345, 3) is "1.234" or "1.235"
// depending on the binary value.
std::string fixed(double v, int decimals)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Keeps a slowly wandering level and one random generator seeded from --seed. writeAll and noise
// draw from the same generator, so their draws interleave with the readings' draws.
class Meter
{
public:
    Meter(const Options &o) : m_o(o), m_rng(o.seed) {}

    std::vector<std::string> respond(long poll)
    {
        // The level takes a random step of at most ±0.01 on each answered poll and has no bound.
        // Each call draws three values in a fixed order: the level step, then sub1, then sub2.
        std::uniform_real_distribution<double> step(-1.0, 1.0);
        m_level += step(m_rng) * 0.01;
        const std::string blank(13, ' ');
        // Decimals as a 4000-count display shows them: 1.234 V, 50.01 Hz, 23.4 C.
        std::string main, sub1 = line("FR", fixed(50.0 + step(m_rng) * 0.02, 2), "Hz"),
                          sub2 = line("TE", fixed(23.4 + step(m_rng) * 0.1, 1), "C"), sub3 = blank;
        const std::string &s = m_o.scenario;
        if (s == "aci") {
            main = line("AC", fixed(12.5 + m_level * 3, 2), "mA");
        } else if (s == "ohm") {
            static const char *over[] = {"OL", " O.L", "-OL"};
            // Polls 3, 7, 11, 15 show an overload, cycling through the three forms: 3/4%3=0 gives
            // "OL", 7/4%3=1 gives " O.L", 11/4%3=2 gives "-OL", and 15 starts again with "OL".
            if (poll % 4 == 3)
                main = line("OH", over[(poll / 4) % 3], "kOhm");
            else
                main = line("OH", fixed(4.7 + m_level, 2), "kOhm");
        } else if (s == "range") {
            // Swings across 1 V; below it the meter ranges down to mV, as an autoranging one does.
            const double v = 1.0 + 0.05 * std::sin(poll * 0.7) + m_level * 0.001;
            // Below 1 V the value is shown in mV with one decimal, e.g. 0.9612 becomes "961.2" mV.
            // At or above 1 V it is shown in volts with three decimals, e.g. 1.0345 becomes
            // "1.035" or "1.034" V after rounding.
            main = v < 1.0 ? line("DC", fixed(v * 1000, 1), "mV") : line("DC", fixed(v, 3), "V");
        } else if (s == "change" && poll == m_o.changeAfter) {
            // The unit is empty, so line pads the unit field with four spaces.
            main = line("DC", fixed(m_level, 3), "");
        } else if (s == "change" && poll > m_o.changeAfter) {
            main = line("AC", fixed(230.0 + m_level * 10, 1), "V");
        } else {
            main = line("DC", fixed(m_level, 3), "V");
        }
        // The sub readings were already drawn above, so the random sequence stays the same as in
        // the other scenarios.
        if (s == "blank")
            sub1 = sub2 = sub3 = blank;
        // Twelve spaces instead of thirteen, so the four lines with their CRs total 55 characters
        // instead of 56.
        if (s == "short")
            sub3 = blank.substr(1);
        return {main, sub1, sub2, sub3};
    }

    // Gives five random bytes on polls 2, 5, 8 and so on in the "garbage" scenario, and an empty
    // string otherwise. main puts these bytes before the first reading line.
    std::string noise(long poll)
    {
        if (m_o.scenario != "garbage" || poll % 3 != 2)
            return {};
        std::uniform_int_distribution<int> byte(0, 255);
        std::string g;
        for (int i = 0; i < 5; ++i) {
            char c = static_cast<char>(byte(m_rng));
            // A CR would end a line early, so it is replaced with '#'; every other byte value may
            // appear.
            g.push_back(c == '\r' ? '#' : c);
        }
        return g;
    }

    // Shared with writeAll, so chunk sizes also come from the seeded sequence.
    std::mt19937 &rng() { return m_rng; }

private:
    // A reference, so the Options must outlive the Meter; in main both live until it returns.
    const Options &m_o;
    std::mt19937 m_rng;
    double m_level = 1.2345;
};

// Handles partial writes by advancing pos by what was actually written. It retries EINTR and
// EAGAIN after 1 ms and returns false on any other error.
bool writeAll(int fd, const std::string &data, bool chunked, std::mt19937 &rng)
{
    std::uniform_int_distribution<size_t> piece(1, 20);
    size_t pos = 0;
    while (pos < data.size()) {
        // Each piece is a random 1 to 20 bytes clipped to what is left, e.g. 56 bytes might go out
        // as 20, 3, 17 and 16.
        const size_t n = chunked ? std::min(piece(rng), data.size() - pos) : data.size() - pos;
        const ssize_t w = ::write(fd, data.data() + pos, n);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            return false;
        }
        pos += static_cast<size_t>(w);
        if (chunked)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The terminal and the link that names it; closed and removed when the device goes away.
struct Terminal
{
    // -1 whenever no terminal is plugged in. unplug resets both descriptors to -1, so calling it
    // twice closes nothing twice.
    int master = -1;
    int keeper = -1;
    std::string slave;

    bool plugIn(const std::string &link)
    {
        // grantpt and unlockpt must succeed before the slave side can be opened.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            std::perror("dmm-sim: pseudo-terminal");
            return false;
        }
        slave = ::ptsname(master);
        // Holding the slave open keeps the terminal alive while the program closes and reopens it.
        keeper = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (keeper < 0) {
            std::perror("dmm-sim: slave");
            return false;
        }
        termios t{};
        // Raw mode turns off echo and input translation, so a CR written on the master reaches the
        // reader unchanged as CR, and the reader's bytes are not echoed back to the master.
        if (::tcgetattr(keeper, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(keeper, TCSANOW, &t);
        }
        ::unlink(link.c_str());
        // symlink fails if the path already exists, which is why any old link is removed just
        // before.
        if (::symlink(slave.c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "dmm-sim: cannot create link %s: %s\n", link.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }
    // The link goes first, so that whoever sees the hang-up finds the path already gone.
    void unplug(const std::string &link)
    {
        ::unlink(link.c_str());
        if (keeper >= 0)
            ::close(keeper);
        if (master >= 0)
            ::close(master);
        keeper = master = -1;
    }
};

// The event log: wall-clock milliseconds at start, advanced by a monotonic clock so that a step of
// the system clock cannot reorder events.
class EventLog
{
public:
    bool open(const std::string &path)
    {
        // An empty path turns logging off: open succeeds and write does nothing.
        if (path.empty())
            return true;
        m_file = std::fopen(path.c_str(), "w");
        if (!m_file)
            std::fprintf(stderr, "dmm-sim: cannot write log %s: %s\n", path.c_str(), std::strerror(errno));
        return m_file != nullptr;
    }
    ~EventLog()
    {
        if (m_file)
            std::fclose(m_file);
    }
    void write(const std::string &event)
    {
        if (!m_file)
            return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_steady0);
        // Each line carries the start's wall-clock milliseconds plus the monotonic time elapsed
        // since the log was constructed.
        std::fprintf(m_file, "%lld %s\n", static_cast<long long>(m_wall0 + ms.count()), event.c_str());
        // Flushed after every event so that another process reading the file sees events as they
        // happen.
        std::fflush(m_file);
    }

private:
    std::FILE *m_file = nullptr;
    long long m_wall0 = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    std::chrono::steady_clock::time_point m_steady0 = std::chrono::steady_clock::now();
};

// Waits ms milliseconds, or less when told to stop.
void stayAway(long ms)
{
    // Sleeps in 5 ms slices and checks g_stop between them, so a signal ends the wait within about
    // 5 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    // Status 2 for bad usage, matching the exits inside parse.
    if (!parse(argc, argv, o))
        return 2;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Ignored so that writing to a peer that has gone returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    EventLog log;
    if (!log.open(o.log))
        return 1;
    // SCPI mode never creates the serial terminal; RunScpi's status becomes the exit status.
    if (!o.scpi.endpoint.empty())
        return RunScpi(
            o.scpi, [&log](const std::string &event) { log.write(event); }, g_stop);
    Terminal term;
    if (!term.plugIn(o.link))
        return 1;
    log.write("up " + term.slave);
    std::printf("dmm-sim: %s -> %s, scenario %s, seed %u\n", o.link.c_str(), term.slave.c_str(), o.scenario.c_str(),
                o.seed);
    std::fflush(stdout);

    Meter meter(o);
    long polls = 0;
    long sincePlugIn = 0; // polls since the link last (re)appeared
    // Zero when --replug-after is not given, so the replug branch below can never fire.
    long replugsLeft = o.replugAfter >= 0 ? o.replugs : 0;
    int rc = 0;
    while (!g_stop) {
        pollfd p{term.master, POLLIN, 0};
        // The 200 ms timeout bounds how long a signal goes unnoticed while no one is polling.
        const int r = ::poll(&p, 1, 200);
        if (r < 0 && errno != EINTR) {
            std::perror("dmm-sim: poll");
            rc = 1;
            break;
        }
        // Skips timeouts, EINTR and wakeups without readable data.
        if (r <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[256];
        const ssize_t n = ::read(term.master, buf, sizeof buf);
        // A failed or empty read waits 50 ms so the loop does not spin on a terminal that keeps
        // failing.
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        for (ssize_t i = 0; i < n && !g_stop; ++i) {
            // Bit 7 is masked off, so a 'D' sent with the parity bit set still counts as a poll;
            // all other bytes are ignored.
            if ((buf[i] & 0x7F) != 'D')
                continue;
            // Checked before counting. With --exit-after 3, polls 0, 1 and 2 are handled, silent
            // ones included, and the fourth 'D' ends the run unanswered.
            if (o.exitAfter >= 0 && polls >= o.exitAfter) {
                std::printf("dmm-sim: exit after %ld polls\n", polls);
                g_stop = 1;
                break;
            }
            // With --replug-after 2, two polls after each plug-in are handled and the third
            // triggers the unplug. That third poll is neither counted nor answered.
            if (replugsLeft > 0 && sincePlugIn >= o.replugAfter) {
                // Pulled while this poll was on its way: it gets no answer, and what else came
                // with it went to the terminal that is gone.
                --replugsLeft;
                term.unplug(o.link);
                log.write("gone");
                std::printf("dmm-sim: gone after %ld polls, away %ld ms\n", polls, o.awayMs);
                std::fflush(stdout);
                stayAway(o.awayMs);
                if (g_stop)
                    break;
                if (!term.plugIn(o.link)) {
                    rc = 1;
                    g_stop = 1;
                    break;
                }
                sincePlugIn = 0;
                log.write("back " + term.slave);
                std::printf("dmm-sim: back, %s -> %s\n", o.link.c_str(), term.slave.c_str());
                std::fflush(stdout);
                // Leaves the rest of this read buffer unprocessed, since those bytes arrived on
                // the terminal that is gone.
                break;
            }
            // Silent polls are numbered too, so --silent-after, --change-after and --exit-after
            // all count every 'D' received.
            const long poll = polls++;
            ++sincePlugIn;
            if (o.silentAfter >= 0 && poll >= o.silentAfter &&
                (o.silentPolls < 0 || poll < o.silentAfter + o.silentPolls)) {
                log.write("silent " + std::to_string(poll));
                if (!o.quiet)
                    std::printf("poll %ld: silent\n", poll);
                continue;
            }
            const std::vector<std::string> lines = meter.respond(poll);
            // The noise bytes go first, then each of the four lines followed by CR.
            std::string response = meter.noise(poll);
            for (const std::string &l : lines)
                response += l + '\r';
            if (!o.quiet) {
                std::printf("poll %ld:", poll);
                for (const std::string &l : lines)
                    std::printf(" [%s]", l.c_str());
                std::printf("\n");
            }
            std::fflush(stdout);
            log.write("poll " + std::to_string(poll));
            // A failed write ends the run, but rc stays 0.
            if (!writeAll(term.master, response, o.chunked, meter.rng())) {
                std::perror("dmm-sim: write");
                g_stop = 1;
            }
        }
        std::fflush(stdout);
    }
    // Removes the link at exit, so it is not left pointing at a closed terminal. This also runs
    // after a failed replug, where unplug finds only the descriptors still set.
    term.unplug(o.link);
    log.write("exit");
    return rc;
}
