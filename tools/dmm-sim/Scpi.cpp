/*
 * Simulates a SCPI multimeter on a TCP listener or on a pseudo-terminal behind a link. RunScpi
 * checks the endpoint, builds one Server around one Meter and hands it to serveTcp or servePty.
 * Server::serve cuts incoming bytes into lines at '\n' and passes each line to Meter::Line,
 * writing back any answer after the configured latency. Meter matches each ';'-separated command
 * against a table of header patterns and keeps function, range, resolution, trigger source and
 * error queue from line to line and from connection to connection. Every wait polls the stop flag,
 * so setting it ends a wait within about 200 ms.
 */
#include "Scpi.h"
#include "acquisition/ScpiMnemonic.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Log = std::function<void(const std::string &)>;
using Zentrix::ScpiMnemonicIs;

// As the program's reader: a longer line is refused, not held.
constexpr size_t kMaxLine = 64 * 1024;
// SCPI's smallest error queue; beyond it the newest entry becomes "Queue overflow".
constexpr size_t kMaxErrors = 20;
// The answer to *IDN?, sent exactly as written.
const char *const kIdentity = "Zentrix,DMM-SIM-SCPI,0001,1.0";
// The answer for a positive overload; reading() gives the same magnitude with a minus sign for a
// negative one.
const char *const kOverload = "+9.90000000E+37";

// ASCII-only upper-casing, unaffected by locale; every byte outside 'a'..'z' passes unchanged.
// Only the stored trigger source goes through it.
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Space, tab, CR and LF, so trim also removes a CR that was left before the '\n'.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result is a view into the caller's buffer, valid only while that buffer lives; an all-blank
// input gives an empty view.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// snprintf truncates anything past 63 characters. The formats used here print a single number and
// stay well below that.
std::string format(const char *fmt, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Pieces between separators, a separator inside quotes not counted.
std::vector<std::string_view> split(std::string_view s, char separator)
{
    // At least one piece is always returned: "" gives one empty piece and "a;" gives "a" and "".
    // run skips empty commands and refuses empty parameters with -109. Example: `10,"a,b"` splits
    // into `10` and `"a,b"`.
    std::vector<std::string_view> pieces;
    // Holds the opening quote character. Only the same character closes the quote, so ' inside
    // "..." counts as a letter. An unclosed quote keeps the rest of the text in one piece.
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (quote) {
            if (s[i] == quote)
                quote = 0;
        } else if (s[i] == '"' || s[i] == '\'') {
            quote = s[i];
        } else if (s[i] == separator) {
            pieces.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    pieces.push_back(trim(s.substr(start)));
    return pieces;
}

struct Node
{
    std::string mnemonic;
    bool optional;
};

// "[SENSe:]FUNCtion[:ON]": the nodes, those in brackets optional.
std::vector<Node> pattern(std::string_view text)
{
    std::vector<Node> nodes;
    int depth = 0;
    // True at the start and after every ':'. The next letter then opens a new node.
    bool fresh = true;
    for (char c : text) {
        // Counts open brackets without checking that they balance. Example:
        // "[SENSe:]FUNCtion[:ON]" gives SENSe optional, FUNCtion required and ON optional, because
        // the '[' comes before ":ON".
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == ':') {
            fresh = true;
        } else {
            // A node is optional when its first letter stands inside brackets.
            if (fresh)
                nodes.push_back({{}, depth > 0});
            fresh = false;
            nodes.back().mnemonic += c;
        }
    }
    return nodes;
}

// Backtracking match of header nodes from i against pattern nodes from j. It succeeds only when
// both run out together. Example: {"FUNC"} matches the FUNCtion pattern by skipping SENSe,
// matching FUNCtion and skipping ON.
bool matches(const std::vector<std::string> &nodes, size_t i, const std::vector<Node> &p, size_t j)
{
    if (j == p.size())
        return i == nodes.size();
    // An optional node is first tried as absent. If the rest fails that way, it is tried as
    // present.
    if (p[j].optional && matches(nodes, i, p, j + 1))
        return true;
    // ScpiMnemonicIs alone decides whether a single header node stands for a pattern mnemonic.
    return i < nodes.size() && ScpiMnemonicIs(nodes[i], p[j].mnemonic) && matches(nodes, i + 1, p, j + 1);
}

// Splits at ':' and trims each piece. "VOLT::DC" gives an empty middle node, and a trailing ':'
// gives an empty last node; run refuses both with -113. The result is never empty.
std::vector<std::string> headerNodes(std::string_view header)
{
    std::vector<std::string> nodes;
    for (std::string_view n : split(header, ':'))
        nodes.emplace_back(n);
    return nodes;
}

struct Function
{
    const char *header;
    const char *name; // as FUNC? and CONF? give it
    double level;     // the reading wanders around it
    double wander;    // by this much a step, at most 20 steps away
    // Must be ascending. configure takes front() for MINimum and back() for MAXimum, and takes the
    // first entry at or above a wanted value.
    std::vector<double> ranges;
    // Used when a CONFigure or MEASure gives no range, DEFault or AUTO, and by reset for the first
    // entry.
    double defaultRange;
    // When false, no reading of this function is ever an overload, whatever the range.
    bool ranged; // beyond 120 % of its range a reading is an overload
};

// Levels close enough to their range that a smaller range overloads them at every reading.
const Function kFunctions[] = {
    {"VOLTage[:DC]", "VOLT", 1.2345, 0.001, {0.1, 1, 10, 100, 1000}, 10, true},
    {"VOLTage:AC", "VOLT:AC", 0.7071, 0.0005, {0.1, 1, 10, 100, 750}, 10, true},
    {"CURRent[:DC]", "CURR", 0.0125, 0.00001, {1e-4, 1e-3, 1e-2, 0.1, 1, 3}, 1, true},
    {"CURRent:AC", "CURR:AC", 0.0125, 0.00001, {1e-3, 1e-2, 0.1, 1, 3}, 1, true},
    {"RESistance", "RES", 4700, 0.5, {100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8}, 1e4, true},
    {"FRESistance", "FRES", 4700, 0.5, {100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8}, 1e4, true},
    {"FREQuency", "FREQ", 50, 0.001, {0.1, 1, 10, 100, 750}, 10, false},
    {"PERiod", "PER", 0.02, 0.0000004, {0.1, 1, 10, 100, 750}, 10, false},
    {"CAPacitance", "CAP", 4.7e-9, 1e-12, {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4}, 1e-6, true},
    {"TEMPerature", "TEMP", 23.4, 0.005, {1}, 1, false},
    {"DIODe", "DIOD", 0.512, 0.0001, {1}, 1, false},
    {"CONTinuity", "CONT", 0.5, 0.001, {1000}, 1000, false},
};
// The constructor registers one MEASure query and one CONFigure command per entry, so a new row
// brings both.
constexpr int kFunctionCount = static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]);

// Any code not listed falls back to "Error".
const char *errorText(int code)
{
    switch (code) {
    case -104:
        return "Data type error";
    case -108:
        return "Parameter not allowed";
    case -109:
        return "Missing parameter";
    case -113:
        return "Undefined header";
    case -222:
        return "Data out of range";
    case -223:
        return "Too much data";
    case -224:
        return "Illegal parameter value";
    case -350:
        return "Queue overflow";
    }
    return "Error";
}

// The whole text must be a finite number. "10V", "" and "1e999" (infinite after strtod) all fail,
// and configure answers them with -104.
bool number(std::string_view text, double &value)
{
    const std::string s(text);
    char *end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == 0 && std::isfinite(value);
}

// The meter: its configuration, its error queue and its wandering reading. No I/O.
class Meter
{
public:
    // m_o and m_log are kept as references, so the options and the log must outlive the Meter. The
    // generator is seeded from o.seed, so a given seed gives the same readings for the same
    // commands. MEASure is a query and CONFigure a command; both take up to two parameters.
    Meter(const ScpiOptions &o, const Log &log) : m_o(o), m_log(log), m_rng(o.seed)
    {
        for (int f = 0; f < kFunctionCount; ++f) {
            const std::string h = kFunctions[f].header;
            m_commands.push_back({pattern("MEASure:" + h), true, Cmd::Measure, f, 2});
            m_commands.push_back({pattern("CONFigure:" + h), false, Cmd::Configure, f, 2});
        }
        // Runs before the first command so that function, range, resolution and trigger hold
        // defined values.
        reset();
    }

    // The answer to one line of commands, the answers of its queries joined by ';' as SCPI does;
    // nothing when it held no query.
    std::optional<std::string> Line(std::string_view line)
    {
        // The header path is shared only by the commands of one line; each new line starts again
        // from the root.
        std::vector<std::string> path;
        std::vector<std::string> answers;
        for (std::string_view command : split(line, ';'))
            run(command, path, answers);
        // No answer at all, rather than an empty one, so serve writes nothing back.
        if (answers.empty())
            return std::nullopt;
        // Example: "*IDN?;*OPC?" gives the identity, then ";1".
        std::string joined = answers[0];
        for (size_t i = 1; i < answers.size(); ++i)
            joined += ';' + answers[i];
        return joined;
    }

    // Called by serve when a line passes kMaxLine bytes; it queues -223.
    void TooLong() { error(-223); }

private:
    enum class Cmd {
        Idn,
        Rst,
        Cls,
        Opc,
        Read,
        Measure,
        Configure,
        ConfQuery,
        FuncSet,
        FuncQuery,
        TrigSet,
        TrigQuery,
        ErrorQuery
    };
    // The table entries for the fixed commands leave both counts at 0, so any parameter they are
    // given draws -108. FuncSet and TrigSet need exactly one.
    struct Command
    {
        std::vector<Node> nodes;
        bool query;
        Cmd cmd;
        int function = -1;
        int maxParams = 0;
        int minParams = 0;
    };

    // Leaves the error queue, the reading count and the walk as they are.
    void reset()
    {
        m_function = 0;
        m_range = kFunctions[0].defaultRange;
        // One ten-millionth of the range: for the default range of 10 that is 1e-6.
        m_resolution = m_range * 1e-7;
        m_trigger = "IMM";
    }

    // When the queue already holds 20 entries, its newest entry becomes -350 and the new code is
    // lost. The 19 oldest are kept, and further errors overwrite -350 with -350. Every code is
    // logged, even one that is lost.
    void error(int code)
    {
        if (m_errors.size() >= kMaxErrors)
            m_errors.back() = -350;
        else
            m_errors.push_back(code);
        m_log("error " + std::to_string(code));
    }

    // One command of a line. A header without a leading ':' goes on from the path of the command
    // before it on the line, as SCPI meters read "CONF:VOLT:DC;AC".
    void run(std::string_view text, std::vector<std::string> &path, std::vector<std::string> &answers)
    {
        if (text.empty())
            return;
        m_log("query " + std::string(text));
        // The header ends at the first space or tab. split has already trimmed the command, so no
        // blanks lead.
        const size_t space = text.find_first_of(" \t");
        std::string_view header = text.substr(0, space);
        const std::string_view rest =
            space == std::string_view::npos ? std::string_view() : trim(text.substr(space));
        const std::vector<std::string_view> params =
            rest.empty() ? std::vector<std::string_view>() : split(rest, ',');
        // A trailing '?' marks a query. It is removed so that queries and commands match the same
        // patterns.
        const bool query = !header.empty() && header.back() == '?';
        if (query)
            header.remove_suffix(1);

        std::vector<std::string> nodes;
        // Common commands such as *RST form one node and leave the path alone. With
        // "CONF:VOLT:DC;*CLS;AC", the AC therefore still continues from CONF:VOLT.
        if (!header.empty() && header.front() == '*') {
            nodes.emplace_back(header);
        } else {
            // A leading ':' starts from the root. Otherwise the nodes go on from the path:
            // "CONF:VOLT:DC;AC" leaves CONF,VOLT as the path, and "AC" becomes CONF,VOLT,AC.
            const bool absolute = !header.empty() && header.front() == ':';
            if (absolute)
                header.remove_prefix(1);
            else
                nodes = path;
            for (std::string &n : headerNodes(header))
                nodes.push_back(std::move(n));
            // The path is every node but the last. headerNodes never returns nothing, so end() - 1
            // always points at a node.
            path.assign(nodes.begin(), nodes.end() - 1);
        }
        // An empty node comes from "::", from a leading or trailing ':', or from an empty header
        // such as " 10".
        if (std::any_of(nodes.begin(), nodes.end(), [](const std::string &n) { return n.empty(); }))
            return error(-113);
        const Command *c = find(nodes, query);
        if (!c)
            return error(-113);
        // Checked in this order: too many parameters (-108), too few (-109), then an empty one
        // (-109), as in "CONF:VOLT 10,".
        if (static_cast<int>(params.size()) > c->maxParams)
            return error(-108);
        if (static_cast<int>(params.size()) < c->minParams)
            return error(-109);
        if (std::any_of(params.begin(), params.end(), [](std::string_view p) { return p.empty(); }))
            return error(-109);
        execute(*c, params, answers);
    }

    // The first match wins, searching the fixed list before the per-function list. A query and a
    // command are never mixed up: "FUNC" reaches FuncSet, "FUNC?" reaches FuncQuery, and
    // "CONF:VOLT?" matches nothing and draws -113.
    const Command *find(const std::vector<std::string> &nodes, bool query) const
    {
        static const std::vector<Command> fixed = {
            {pattern("*IDN"), true, Cmd::Idn},
            {pattern("*RST"), false, Cmd::Rst},
            {pattern("*CLS"), false, Cmd::Cls},
            {pattern("*OPC"), true, Cmd::Opc},
            {pattern("READ"), true, Cmd::Read},
            {pattern("CONFigure"), true, Cmd::ConfQuery},
            {pattern("[SENSe:]FUNCtion[:ON]"), false, Cmd::FuncSet, -1, 1, 1},
            {pattern("[SENSe:]FUNCtion[:ON]"), true, Cmd::FuncQuery},
            {pattern("TRIGger:SOURce"), false, Cmd::TrigSet, -1, 1, 1},
            {pattern("TRIGger:SOURce"), true, Cmd::TrigQuery},
            {pattern("SYSTem:ERRor[:NEXT]"), true, Cmd::ErrorQuery},
        };
        for (const std::vector<Command> *list : {&fixed, &m_commands})
            for (const Command &c : *list)
                if (c.query == query && matches(nodes, 0, c.nodes, 0))
                    return &c;
        return nullptr;
    }

    void execute(const Command &c, const std::vector<std::string_view> &params,
                 std::vector<std::string> &answers)
    {
        switch (c.cmd) {
        case Cmd::Idn:
            answers.emplace_back(kIdentity);
            break;
        case Cmd::Rst:
            reset();
            break;
        case Cmd::Cls:
            m_errors.clear();
            break;
        case Cmd::Opc:
            answers.emplace_back("1");
            break;
        // A reading is produced on every READ?. The trigger source is stored and reported but
        // never consulted.
        case Cmd::Read:
            answers.push_back(reading());
            break;
        // When configure refuses a parameter it queues the error, and the query gives no answer.
        case Cmd::Measure:
            if (configure(c.function, params))
                answers.push_back(reading());
            break;
        case Cmd::Configure:
            configure(c.function, params);
            break;
        case Cmd::ConfQuery:
            // Example after *RST: "VOLT +1.000000E+01,+1.000000E-06" in double quotes.
            answers.push_back(std::string("\"") + kFunctions[m_function].name + format(" %+.6E", m_range) +
                              format(",%+.6E", m_resolution) + "\"");
            break;
        case Cmd::FuncSet:
            setFunction(params[0]);
            break;
        case Cmd::FuncQuery:
            answers.push_back(std::string("\"") + kFunctions[m_function].name + "\"");
            break;
        case Cmd::TrigSet:
            // Whatever form ScpiMnemonicIs accepts, the first three characters are kept and
            // upper-cased: "bus" becomes "BUS". A refused value leaves the old source in place and
            // queues -224.
            if (ScpiMnemonicIs(params[0], "IMMediate") || ScpiMnemonicIs(params[0], "BUS") ||
                ScpiMnemonicIs(params[0], "EXTernal"))
                m_trigger = std::string(params[0]).substr(0, 3);
            else
                error(-224);
            std::transform(m_trigger.begin(), m_trigger.end(), m_trigger.begin(), upper);
            break;
        case Cmd::TrigQuery:
            answers.push_back(m_trigger);
            break;
        case Cmd::ErrorQuery:
            // Oldest first, removed once read. Example: -113 reads as "-113,\"Undefined header\"".
            // An empty queue reads as +0.
            if (m_errors.empty()) {
                answers.emplace_back("+0,\"No error\"");
            } else {
                char buf[96];
                std::snprintf(buf, sizeof buf, "%+d,\"%s\"", m_errors.front(), errorText(m_errors.front()));
                m_errors.pop_front();
                answers.emplace_back(buf);
            }
            break;
        }
    }

    // CONF:<function> [range[,resolution]]: nothing changes when a parameter is refused.
    bool configure(int function, const std::vector<std::string_view> &params)
    {
        if (params.size() > 2)
            return error(-108), false;
        const Function &f = kFunctions[function];
        double range = f.defaultRange;
        const std::string_view r = params.empty() ? std::string_view() : params[0];
        if (ScpiMnemonicIs(r, "MINimum")) {
            range = f.ranges.front();
        } else if (ScpiMnemonicIs(r, "MAXimum")) {
            range = f.ranges.back();
        } else if (!r.empty() && !ScpiMnemonicIs(r, "DEFault") && !ScpiMnemonicIs(r, "AUTO")) {
            double wanted = 0;
            if (!number(r, wanted))
                return error(-104), false;
            // The relative tolerance of 1e-9 lets a value printed just above the largest range
            // through. Zero, negatives and anything clearly beyond the largest range draw -222.
            if (!(wanted > 0) || wanted > f.ranges.back() * (1 + 1e-9))
                return error(-222), false;
            // The smallest range at or above the wanted one: for VOLT, 5 gives 10 and 0.05 gives
            // 0.1. The check above keeps the value under the largest range, so find_if always
            // finds one.
            range = *std::find_if(f.ranges.begin(), f.ranges.end(),
                                  [&](double x) { return x >= wanted * (1 - 1e-9); });
        }
        // The default and MINimum both give 1e-7 of the range, and MAXimum gives 1e-4. With range
        // 10 these are 1e-6 and 1e-3.
        double resolution = range * 1e-7;
        const std::string_view s = params.size() > 1 ? params[1] : std::string_view();
        if (ScpiMnemonicIs(s, "MAXimum")) {
            resolution = range * 1e-4;
        } else if (!s.empty() && !ScpiMnemonicIs(s, "DEFault") && !ScpiMnemonicIs(s, "MINimum")) {
            if (!number(s, resolution))
                return error(-104), false;
            // A resolution must be positive and no coarser than the range itself.
            if (!(resolution > 0) || resolution > range)
                return error(-222), false;
        }
        m_function = function;
        m_range = range;
        m_resolution = resolution;
        return true;
    }

    // Removes one pair of matching quotes. The name is then matched against the function headers
    // without the MEAS or CONF prefix, and the first match in table order wins. The chosen
    // function gets default range and resolution. An unknown name draws -224.
    void setFunction(std::string_view name)
    {
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        const std::vector<std::string> nodes = headerNodes(name);
        for (int f = 0; f < kFunctionCount; ++f) {
            if (matches(nodes, 0, pattern(kFunctions[f].header), 0)) {
                configure(f, {});
                return;
            }
        }
        error(-224);
    }

    // The walk and the count advance on every call, forced overloads included, so with
    // overloadEvery 5 each fifth reading overloads. The walk is clamped to 20 steps either side.
    std::string reading()
    {
        ++m_readings;
        std::uniform_real_distribution<double> step(-1.0, 1.0);
        m_walk = std::clamp(m_walk + step(m_rng), -20.0, 20.0);
        if (m_o.overloadEvery > 0 && m_readings % m_o.overloadEvery == 0)
            return kOverload;
        const Function &f = kFunctions[m_function];
        double v = f.level + m_walk * f.wander;
        // Example: DC volts wander between 1.2145 and 1.2545. Range 1 has a limit of 1.2, so every
        // reading overloads; range 10 never does.
        if (f.ranged && std::fabs(v) > m_range * 1.2)
            return v < 0 ? "-9.90000000E+37" : kOverload;
        // The value is rounded to a multiple of the resolution and printed with nine significant
        // digits. Example: a walk of 3.2 gives 1.2377, printed "+1.23770000E+00".
        v = std::round(v / m_resolution) * m_resolution;
        return format("%+.8E", v);
    }

    const ScpiOptions &m_o;
    const Log &m_log;
    std::vector<Command> m_commands;
    std::mt19937 m_rng;
    // Measured in steps of the function's wander.
    double m_walk = 0;
    long m_readings = 0;
    int m_function = 0;
    // reset overwrites this and the resolution below in the constructor.
    double m_range = 10;
    double m_resolution = 1e-6;
    std::string m_trigger;
    std::deque<int> m_errors;
};

// Stop: the stop flag was set. Closed: the peer ended, or a socket write failed. Dropped:
// dropAfter answers have been given. Failed: any other error.
enum class End { Stop, Closed, Dropped, Failed };

// Loops over partial writes, and retries EINTR and EAGAIN after 1 ms. With MSG_NOSIGNAL, a socket
// whose peer is gone gives an error instead of raising SIGPIPE.
bool writeAll(int fd, const std::string &data, bool socket)
{
    size_t pos = 0;
    while (pos < data.size()) {
        const ssize_t w = socket ? ::send(fd, data.data() + pos, data.size() - pos, MSG_NOSIGNAL)
                                 : ::write(fd, data.data() + pos, data.size() - pos);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            return false;
        }
        pos += static_cast<size_t>(w);
    }
    return true;
}

// Sleeps in 2 ms slices so the stop flag is seen. A time of zero or less returns at once.
void sleepFor(long ms, const volatile std::sig_atomic_t &stop)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

struct Server
{
    const ScpiOptions &o;
    const Log &log;
    const volatile std::sig_atomic_t &stop;
    Meter meter;
    // Counts answers over every connection, while serve's local count restarts with each one.
    long answered = 0; // since start, across connections

    // One connection, until it ends or has given its answers.
    End serve(int fd, bool socket)
    {
        std::string line;
        bool skipping = false;
        long answers = 0;
        while (!stop) {
            // A negative dropAfter never drops. With 0, a connection is dropped before anything is
            // read.
            if (o.dropAfter >= 0 && answers >= o.dropAfter)
                return End::Dropped;
            pollfd p{fd, POLLIN, 0};
            // The 200 ms timeout only brings the loop back to check the stop flag.
            const int r = ::poll(&p, 1, 200);
            if (r < 0 && errno != EINTR)
                return End::Failed;
            if (r <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // On a socket, any read error other than EINTR or EAGAIN counts as a closed peer; on
            // the terminal it falls through to Failed.
            if (n == 0 || (n < 0 && socket && errno != EINTR && errno != EAGAIN))
                return End::Closed;
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0)
                return End::Failed;
            // The line is kept from one read to the next, so a command split over several reads is
            // joined up.
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    if (!skipping)
                        line += buf[i];
                    // Past kMaxLine one -223 is queued and the line is thrown away. Everything up
                    // to the next '\n' is skipped, and that '\n' yields no command.
                    if (line.size() > kMaxLine) {
                        meter.TooLong();
                        line.clear();
                        skipping = true;
                    }
                    continue;
                }
                if (skipping) {
                    skipping = false;
                    continue;
                }
                // Accepts CRLF endings by removing a single CR.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // Every line goes to the meter, an empty one included, which brings no answer.
                const std::optional<std::string> answer = meter.Line(line);
                if (!o.quiet)
                    std::printf("scpi: %s -> %s\n", line.c_str(), answer ? answer->c_str() : "(no answer)");
                std::fflush(stdout);
                line.clear();
                if (!answer)
                    continue;
                // The latency comes before each answer only, not before commands that have none.
                sleepFor(o.latencyMs, stop);
                if (stop)
                    return End::Stop;
                // A failed write ends the connection: Closed on a socket, Failed on the terminal.
                if (!writeAll(fd, *answer + "\n", socket))
                    return socket ? End::Closed : End::Failed;
                log("answer " + std::to_string(++answered));
                if (o.dropAfter >= 0 && ++answers >= o.dropAfter)
                    return End::Dropped;
            }
        }
        return End::Stop;
    }
};

// Expects the "tcp:" prefix, which both callers check first. The port follows the last ':'. Port 0
// is allowed, and serveTcp then reports the port the kernel chose.
bool parseTcp(const std::string &endpoint, sockaddr_in &addr, std::string *why)
{
    const std::string rest = endpoint.substr(4);
    const size_t colon = rest.rfind(':');
    addr = {};
    addr.sin_family = AF_INET;
    if (colon == std::string::npos ||
        ::inet_pton(AF_INET, rest.substr(0, colon).c_str(), &addr.sin_addr) != 1) {
        *why = "tcp:HOST:PORT wants an IPv4 address as HOST";
        return false;
    }
    const std::string port = rest.substr(colon + 1);
    char *end = nullptr;
    const long n = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end || n < 0 || n > 65535) {
        *why = "tcp:HOST:PORT wants a port from 0 to 65535";
        return false;
    }
    addr.sin_port = htons(static_cast<uint16_t>(n));
    return true;
}

int serveTcp(Server &server, const sockaddr_in &addr)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in bound = addr;
    socklen_t length = sizeof bound;
    // Any failure among socket, bind, listen and getsockname is reported with errno and returns 1.
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
        std::fprintf(stderr, "dmm-sim: cannot listen on %s: %s\n", server.o.endpoint.c_str(),
                     std::strerror(errno));
        if (listener >= 0)
            ::close(listener);
        return 1;
    }
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &bound.sin_addr, host, sizeof host);
    const int port = ntohs(bound.sin_port);
    // Printed from getsockname, so an endpoint with port 0 shows the port actually bound.
    std::printf("dmm-sim: scpi tcp %s:%d\n", host, port);
    std::fflush(stdout);
    server.log("listen " + std::to_string(port));

    // One client at a time: the next waits in the backlog until this one has gone.
    int rc = 0;
    while (!server.stop) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is ignored, and the loop polls again.
        if (client < 0)
            continue;
        server.log("connect");
        const End end = server.serve(client, true);
        if (end == End::Dropped) {
            // The answers sent stay readable: end our side first and wait for the client's end, so
            // that closing does not reset the connection under them.
            ::shutdown(client, SHUT_WR);
            char buf[256];
            // Reads and discards for up to 50 polls of 10 ms, stopping once the client closes or a
            // read fails.
            for (int i = 0; i < 50; ++i) {
                pollfd q{client, POLLIN, 0};
                if (::poll(&q, 1, 10) > 0 && ::read(client, buf, sizeof buf) <= 0)
                    break;
            }
            server.log("drop");
        } else if (end != End::Stop) {
            server.log("disconnect");
        }
        ::close(client);
        // Only Failed ends the listener, with code 1. After Closed or Dropped the next client is
        // taken.
        if (end == End::Failed) {
            std::perror("dmm-sim: scpi connection");
            rc = 1;
            break;
        }
    }
    ::close(listener);
    return rc;
}

// A pseudo-terminal behind a link, held open on its far side so that a program may close and
// open it again.
struct Pty
{
    // The side this program reads commands from and writes answers to.
    int master = -1;
    // Keeps the terminal side open, so the master does not see a hang-up while the client has
    // closed it and is about to open the link again.
    int keeper = -1;
    std::string terminal;

    // When it fails, errno tells why and the descriptors already opened stay set; hangUp closes
    // them. Any existing file at the link is replaced.
    bool open(const std::string &link)
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return false;
        terminal = ::ptsname(master);
        keeper = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        if (keeper < 0 || ::tcgetattr(keeper, &t) != 0)
            return false;
        // Raw: no echo of the commands back to us, no translation of line ends.
        ::cfmakeraw(&t);
        ::tcsetattr(keeper, TCSANOW, &t);
        ::unlink(link.c_str());
        // The link appears only once the terminal is raw, so a client never finds it in cooked
        // mode.
        return ::symlink(terminal.c_str(), link.c_str()) == 0;
    }
    // The answers already sent are let through first (a second at the most), as a meter's last
    // bytes leave before its cable is pulled. The kernel moves written bytes to the far side a
    // little later, so the far side counts as read only when found empty twice, 10 ms apart.
    void hangUp(const std::string &link, const volatile std::sig_atomic_t &stop)
    {
        // Up to 100 checks, 10 ms apart. FIONREAD on the terminal side counts the bytes the client
        // has not read yet; any unread byte resets the count of empty checks.
        for (int i = 0, empty = 0; i < 100 && empty < 2 && !stop && keeper >= 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int unread = 0;
            if (::ioctl(keeper, FIONREAD, &unread) != 0)
                break;
            empty = unread == 0 ? empty + 1 : 0;
        }
        ::unlink(link.c_str());
        if (keeper >= 0)
            ::close(keeper);
        if (master >= 0)
            ::close(master);
        // Reset so that a second call only removes the link again and closes nothing twice.
        keeper = master = -1;
    }
};

// Each round opens a fresh terminal behind the link. Only Dropped starts another round; Stop,
// Closed and Failed end the loop, and Failed returns 1.
int servePty(Server &server, const std::string &link)
{
    Pty pty;
    int rc = 0;
    while (!server.stop) {
        if (!pty.open(link)) {
            std::fprintf(stderr, "dmm-sim: cannot make %s: %s\n", link.c_str(), std::strerror(errno));
            rc = 1;
            break;
        }
        std::printf("dmm-sim: scpi pty %s -> %s\n", link.c_str(), pty.terminal.c_str());
        std::fflush(stdout);
        server.log("listen " + pty.terminal);
        const End end = server.serve(pty.master, false);
        // A dropped terminal comes back as a new one behind the same link, as a reconnected cable.
        pty.hangUp(link, server.stop);
        if (end == End::Dropped)
            server.log("drop");
        if (end == End::Failed) {
            std::perror("dmm-sim: scpi terminal");
            rc = 1;
        }
        if (end != End::Dropped)
            break;
    }
    // Cleans up after a failed open. After a finished round it only removes the link once more.
    pty.hangUp(link, server.stop);
    return rc;
}

} // namespace

// "tcp:" endpoints are parsed in full; "pty:" needs a path after it. On refusal the reason is
// written through why, which must point to a string.
bool ScpiEndpointValid(const std::string &endpoint, std::string *why)
{
    if (endpoint.rfind("tcp:", 0) == 0) {
        sockaddr_in addr{};
        return parseTcp(endpoint, addr, why);
    }
    if (endpoint.rfind("pty:", 0) == 0 && endpoint.size() > 4)
        return true;
    *why = "--scpi wants tcp:HOST:PORT or pty:PATH";
    return false;
}

// Returns 2 for a bad endpoint, 1 when listening, opening or a connection failed, and 0 after a
// stop.
int RunScpi(const ScpiOptions &o, const Log &log, const volatile std::sig_atomic_t &stop)
{
    std::string why;
    if (!ScpiEndpointValid(o.endpoint, &why)) {
        std::fprintf(stderr, "dmm-sim: %s, not '%s'\n", why.c_str(), o.endpoint.c_str());
        return 2;
    }
    Server server{o, log, stop, Meter(o, log)};
    int rc = 0;
    if (o.endpoint.rfind("tcp:", 0) == 0) {
        sockaddr_in addr{};
        // The endpoint was validated above, so this parse only fills addr.
        parseTcp(o.endpoint, addr, &why);
        rc = serveTcp(server, addr);
    } else {
        // Removes "pty:", leaving the path of the link.
        rc = servePty(server, o.endpoint.substr(4));
    }
    log("exit");
    return rc;
}
