/*
 * Compiles a bench's computed-channel expressions once and evaluates them each tick. Every meter
 * channel, every computed channel and every stateful call owns a Var in one deque, and muparser
 * holds the addresses of those values, so Tick only rewrites values and calls Eval. compile
 * rewrites each integral, mean and slope call into a placeholder variable backed by a State. It
 * also maps each character of the rewritten text back to the typed expression, so muparser's error
 * positions point into what the user wrote. The constructor allocates the meter and calc variables
 * first and then compiles in definition order; Tick steps each slot's States before evaluating it,
 * in the same order, so a calc can read the values above it.
 */
#include "meters/Computed.h"

#include "base/ReadingLine.h"
#include "meters/SiValue.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <muParser.h>

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace Zentrix {

namespace {

// Channel suffixes in reading order: index i%4 of a meter's variables, and of its four lines in
// Tick.
const char *const kChannelNames[4] = {"main", "sub1", "sub2", "sub3"};
constexpr int kMaxCount = 100000; // mean/slope: the window a tick walks through

// A variable's value and whether it holds a number this tick; ok false means blank or overload,
// and any expression reading it is then blank.
struct Var
{
    double v = 0;
    bool ok = false;
};

// integral(x), mean(x, N) or slope(x, N): what it has seen of x and its value now.
struct State
{
    enum Kind { Integral, Mean, Slope } kind = Integral;
    int source = -1; // the variable it reads
    int out = -1;    // its placeholder variable
    // Window length N for mean and slope; 0 for integral.
    int count = 0;
    // Running trapezoid area; a blank input does not clear it, only reset does.
    double area = 0;
    bool joined = false; // the last sample was a number: the next one adds a trapezoid
    // Time and value of the previous number, the left edge of the next trapezoid.
    double lastT = 0, lastV = 0;
    std::deque<std::pair<double, double>> window; // (seconds, value)

    // Starts a new run; kind, count and the links to variables stay as compiled, and lastT and
    // lastV are not read again until joined is set anew.
    void reset()
    {
        area = 0;
        joined = false;
        window.clear();
    }

    // Advances with one sample at t seconds and writes the function's value into result. A blank
    // input leaves result blank; for integral it also ends the current trapezoid, and for mean and
    // slope the window is left as it was.
    void step(double t, const Var &in, Var &result)
    {
        result.ok = false;
        if (!in.ok) {
            joined = false;
            return;
        }
        switch (kind) {
        case Integral:
            // Example: 2 at t=0 and then 4 at t=1.5 add (2+4)/2*1.5 = 4.5.
            if (joined)
                area += (lastV + in.v) / 2 * (t - lastT);
            joined = true;
            lastT = t;
            lastV = in.v;
            result = {area, true};
            return;
        case Mean: {
            push(t, in.v);
            // Blank until N numbers have been seen; with N=3 the third number gives the first
            // mean.
            if (static_cast<int>(window.size()) < count)
                return;
            double sum = 0;
            for (const auto &p : window)
                sum += p.second;
            // Here the window holds exactly count samples, so dividing by count gives their mean.
            result = {sum / count, true};
            return;
        }
        case Slope: {
            push(t, in.v);
            const double n = static_cast<double>(window.size());
            // A single sample has no slope.
            if (n < 2)
                return;
            // Times from the window's first, so that hours into a run lose no precision.
            const double t0 = window.front().first;
            double st = 0, sv = 0;
            for (const auto &p : window) {
                st += p.first - t0;
                sv += p.second;
            }
            // Least squares: slope = sum(dt*(v-mv)) / sum(dt^2). Example: 1 at 0 s and 3 at 1 s
            // give mt 0.5, mv 2, num 1, den 0.5, a slope of 2 per second.
            const double mt = st / n, mv = sv / n;
            double num = 0, den = 0;
            for (const auto &p : window) {
                const double dt = p.first - t0 - mt;
                num += dt * (p.second - mv);
                den += dt * dt;
            }
            result = {num / den, true}; // all at one time: not finite, so blank
            return;
        }
        }
    }

    // Appends a sample and drops the oldest once the window holds more than count, so it never
    // grows past count.
    void push(double t, double v)
    {
        window.emplace_back(t, v);
        if (static_cast<int>(window.size()) > count)
            window.pop_front();
    }
};

// One computed channel as compiled; parser stays null when its expression failed to compile, and
// Tick then leaves the channel blank.
struct Slot
{
    std::unique_ptr<mu::Parser> parser;
    std::vector<int> inputs; // every variable it reads, placeholders too
    // Indices into Impl::states of its stateful calls, stepped in this order before each
    // evaluation.
    std::vector<int> states;
    int var = -1; // where its value goes for the channels after it
};

// The names an expression may use, and those it may not use yet.
struct Scope
{
    QHash<QString, int> visible; // name -> variable
    QSet<QString> later;         // this channel and those after it
};

TCalcError calcError(int position, const QString &text)
{
    return {position, text};
}

// Usage text for a misused stateful call: integral takes one argument, mean and slope take two.
QString functionUse(const QString &fn)
{
    return fn == QLatin1String("integral")
               ? QStringLiteral("integral() takes the name of one channel, as in integral(P).")
               : QStringLiteral("%1() takes the name of a channel and a count, as in %1(vin.main, 10).")
                     .arg(fn);
}

// Picks the message for an unknown name. A name from later comes first, so a forward or self
// reference says so. Otherwise a call is an unknown function, and a bare meter name such as vin,
// when vin.main exists, is told its channel names.
std::optional<TCalcError> nameError(const QString &name, int position, const Scope &scope, bool call)
{
    if (scope.later.contains(name))
        return calcError(position,
                         QStringLiteral("Channel \"%1\" is not defined before this one; an expression "
                                        "can only use the computed channels above it.")
                             .arg(name));
    if (call)
        return calcError(position, QStringLiteral("Unknown function \"%1\".").arg(name));
    if (scope.visible.contains(name + QStringLiteral(".main")))
        return calcError(position, QStringLiteral("Unknown channel \"%1\": a meter's channels are %1.main, "
                                                  "%1.sub1, %1.sub2 and %1.sub3.")
                                       .arg(name));
    return calcError(position, QStringLiteral("Unknown channel \"%1\".").arg(name));
}

// Compiles expr into slot: its stateful calls become placeholder variables (new ones in vars and
// states), and muparser gets the rest.
std::optional<TCalcError> compile(const QString &expr, const Scope &scope, std::deque<Var> &vars,
                                  std::vector<State> &states, Slot &slot)
{
    // Only printable ASCII passes, which is what lets the rewrite below copy each QChar into the
    // std::string as one char.
    for (qsizetype i = 0; i < expr.size(); ++i)
        if (expr[i].unicode() > 126 || expr[i].unicode() < 32)
            return calcError(
                int(i), QStringLiteral("The character \"%1\" cannot stand in an expression.").arg(expr[i]));
    if (expr.trimmed().isEmpty())
        return calcError(-1, QStringLiteral("The expression is empty."));
    // Matches a lone '=' only: neither character of ==, <=, >= or != matches.
    static const QRegularExpression assign(QStringLiteral("(?<![=<>!])=(?!=)"));
    if (const QRegularExpressionMatch a = assign.match(expr); a.hasMatch())
        return calcError(int(a.capturedStart()), QStringLiteral("An expression cannot assign; == compares."));

    // The stateful calls into placeholders, keeping where each character of the result came from.
    static const QRegularExpression callStart(
        QStringLiteral("(?<![A-Za-z0-9_.])(integral|mean|slope)\\s*\\("));
    // Anchored at a call's start. The name takes no comma, parenthesis or blank and the count no
    // comma or parenthesis, so a nested call such as mean(integral(x), 3) does not match and gets
    // the usage message.
    static const QRegularExpression call(
        QStringLiteral("(integral|mean|slope)\\s*\\(\\s*([^,()\\s]*)\\s*(?:,\\s*([^,()]*?)\\s*)?\\)"));
    // A name with at most one dotted part, as in P or vin.main; it only screens the form, and the
    // scope decides whether the name exists.
    static const QRegularExpression channelName(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z0-9_]+)?$"));
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]+$"));
    // text is the expression as muparser gets it; from[j] is the index in expr of text[j]; made
    // holds the States in call order.
    std::string text;
    std::vector<int> from;
    std::vector<State> made;
    qsizetype done = 0;
    for (auto it = callStart.globalMatch(expr); it.hasNext();) {
        const QRegularExpressionMatch start = it.next();
        const qsizetype at = start.capturedStart();
        // A start that lies inside a call already replaced belongs to that call.
        if (at < done)
            continue;
        const QString fn = start.captured(1);
        const QRegularExpressionMatch m = call.match(expr, at, QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch())
            return calcError(int(at), functionUse(fn));
        const QString name = m.captured(2);
        const int namePos = int(m.capturedStart(2));
        if (!channelName.match(name).hasMatch())
            return calcError(name.isEmpty() ? int(at) : namePos,
                             name.isEmpty()
                                 ? functionUse(fn)
                                 : QStringLiteral("%1() works over a channel, and \"%2\" is not a channel "
                                                  "name.")
                                       .arg(fn, name));
        if (!scope.visible.contains(name))
            return nameError(name, namePos, scope, false);
        State s;
        s.kind = fn == QLatin1String("integral") ? State::Integral
                 : fn == QLatin1String("mean")   ? State::Mean
                                                 : State::Slope;
        s.source = scope.visible.value(name);
        // Group 3 took part only when a comma followed the name.
        const bool hasCount = m.capturedStart(3) >= 0;
        if (s.kind == State::Integral && hasCount)
            return calcError(int(m.capturedStart(3)), functionUse(fn));
        if (s.kind != State::Integral) {
            const QString n = m.captured(3);
            if (!hasCount)
                return calcError(int(at), functionUse(fn));
            bool ok = false;
            s.count = n.toInt(&ok);
            // wholeNumber admits digits alone, so a sign or a decimal point fails; ok catches a
            // number too long for int, and the range bounds the window a tick walks.
            if (!wholeNumber.match(n).hasMatch() || !ok || s.count < 2 || s.count > kMaxCount)
                return calcError(int(m.capturedStart(3)),
                                 QStringLiteral("The count of %1() must be a whole number "
                                                "from 2 to %2, not \"%3\".")
                                     .arg(fn)
                                     .arg(kMaxCount)
                                     .arg(n));
        }
        // Copies the text before the call unchanged, each character mapped to its own index.
        for (qsizetype i = done; i < at; ++i) {
            text.push_back(char(expr[i].unicode()));
            from.push_back(int(i));
        }
        // A '.' in the name: no meter or channel name can be it.
        const std::string placeholder = "_f." + std::to_string(made.size());
        // Every placeholder character maps to the call's start, so an error there points at the
        // function's name.
        for (char c : placeholder) {
            text.push_back(c);
            from.push_back(int(at));
        }
        made.push_back(s);
        done = m.capturedEnd();
    }
    for (qsizetype i = done; i < expr.size(); ++i) {
        text.push_back(char(expr[i].unicode()));
        from.push_back(int(i));
    }
    // One extra entry past the end, for an error muparser reports after the last character.
    from.push_back(int(expr.size()));

    auto parser = std::make_unique<mu::Parser>();
    std::map<const double *, int> byAddress;
    std::vector<int> placeholderVar;
    try {
        // '.' counts as a name character, so vin.main and _f.0 are each one variable name.
        parser->DefineNameChars("0123456789_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.");
        // Binds every visible name to its Var; byAddress turns the addresses muparser reports back
        // into variable indices.
        for (auto v = scope.visible.cbegin(); v != scope.visible.cend(); ++v) {
            parser->DefineVar(v.key().toStdString(), &vars[v.value()].v);
            byAddress[&vars[v.value()].v] = v.value();
        }
        for (size_t i = 0; i < made.size(); ++i) {
            // push_back on a std::deque leaves earlier elements in place, so addresses already
            // given to the parser stay valid.
            vars.push_back({});
            const int index = int(vars.size()) - 1;
            placeholderVar.push_back(index);
            parser->DefineVar("_f." + std::to_string(i), &vars[index].v);
            byAddress[&vars[index].v] = index;
        }
        parser->SetExpr(text);
        parser->Eval(); // parses; the value does not matter yet
        // A top-level comma, as in 1, 2, makes muparser return several results.
        if (parser->GetNumResults() != 1)
            return calcError(-1,
                             QStringLiteral("An expression gives one value: a comma belongs only between a "
                                            "function's arguments."));
        // Only the variables the expression uses become inputs, so a blank channel it does not
        // read cannot blank it.
        for (const auto &used : parser->GetUsedVar())
            slot.inputs.push_back(byAddress.at(used.second));
    } catch (const mu::ParserError &e) {
        const int pos = e.GetPos();
        // Maps muparser's position in text back into expr, clamped to the entry past the end; a
        // negative position stays -1.
        const int at = pos < 0 ? -1 : from[std::min<size_t>(size_t(pos), from.size() - 1)];
        const QString token = QString::fromStdString(e.GetToken());
        // An unknown name gets the same words as an unknown name inside a stateful call; a '('
        // after it means it was used as a function.
        if (e.GetCode() == mu::ecUNASSIGNABLE_TOKEN && channelName.match(token).hasMatch()) {
            const qsizetype after = at + token.size();
            const bool isCall = at >= 0 && expr.mid(after).trimmed().startsWith(QChar('('));
            return nameError(token, at, scope, isCall);
        }
        // muparser's own position is dropped from its message, since DescribeCalcError adds the
        // mapped one.
        static const QRegularExpression position(QStringLiteral("\\s*at (expression )?position \\d+"));
        QString msg = QString::fromStdString(e.GetMsg()).remove(position);
        if (!msg.endsWith(QChar('.')))
            msg += QChar('.');
        return calcError(at, msg);
    }
    // Only a successful compile adds its States to the shared list, so a failed expression steps
    // nothing.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i].out = placeholderVar[i];
        slot.states.push_back(int(states.size()));
        states.push_back(made[i]);
    }
    slot.parser = std::move(parser);
    return std::nullopt;
}

// Variables for the meters' channels (4 a meter, in meter order) and the calcs' values.
void addMeterNames(const TBenchSpec &spec, std::deque<Var> &vars, Scope &scope)
{
    // A repeated meter name still gets its own variables, but the hash keeps the later meter's
    // indices for that name.
    for (const TBenchMeter &m : spec.Meters)
        for (const char *ch : kChannelNames) {
            vars.push_back({});
            scope.visible.insert(m.Name + QChar('.') + QLatin1String(ch), int(vars.size()) - 1);
        }
}

} // namespace

// Positions are shown counted from 1: an error at index 4 reads "At character 5: ...".
QString DescribeCalcError(const TCalcError &e)
{
    return e.position < 0 ? e.text : QStringLiteral("At character %1: %2").arg(e.position + 1).arg(e.text);
}

struct TComputedSet::Impl
{
    std::deque<Var> vars; // stable addresses for muparser
    std::vector<State> states;
    std::vector<Slot> compiled;
    // How many leading entries of vars belong to meters, 4 per meter, which Tick fills from the
    // lines.
    int meterVars = 0;
};

// Each calc's value variable exists before any compile. For calc k the names of calcs k onward are
// in later, so it sees only the meters and the calcs above it. m_errors gets one entry per calc,
// nullopt when it compiled.
TComputedSet::TComputedSet(const TBenchSpec &spec) : d(std::make_unique<Impl>())
{
    Scope scope;
    addMeterNames(spec, d->vars, scope);
    d->meterVars = int(d->vars.size());
    std::vector<int> calcVars;
    for (int k = 0; k < spec.Calcs.size(); ++k) {
        d->vars.push_back({});
        calcVars.push_back(int(d->vars.size()) - 1);
    }
    for (int k = 0; k < spec.Calcs.size(); ++k) {
        scope.later.clear();
        for (int j = k; j < spec.Calcs.size(); ++j)
            scope.later.insert(spec.Calcs[j].Name);
        Slot slot;
        slot.var = calcVars[size_t(k)];
        m_errors.append(compile(spec.Calcs[k].Expression, scope, d->vars, d->states, slot));
        d->compiled.push_back(std::move(slot));
        // With repeated calc names the first keeps the name; a later one's value cannot be read by
        // name.
        if (!scope.visible.contains(spec.Calcs[k].Name))
            scope.visible.insert(spec.Calcs[k].Name, calcVars[size_t(k)]);
    }
}

TComputedSet::~TComputedSet() = default;

bool TComputedSet::Ok(int calc) const
{
    // An index outside the calcs counts as not ok.
    return calc >= 0 && calc < m_errors.size() && !m_errors[calc];
}

// Compiles def alone in a throwaway scope over blank variables; nothing is evaluated and no state
// is kept. Calcs before the first one named def.Name are visible and the rest go to later; when
// none has that name, all are visible. def.Name itself is always later.
std::optional<TCalcError> TComputedSet::Check(const TBenchSpec &spec, const TCalcDef &def)
{
    std::deque<Var> vars;
    std::vector<State> states;
    Scope scope;
    addMeterNames(spec, vars, scope);
    qsizetype own = spec.Calcs.size();
    for (qsizetype k = 0; k < spec.Calcs.size(); ++k)
        if (spec.Calcs[k].Name == def.Name) {
            own = k;
            break;
        }
    for (qsizetype k = 0; k < spec.Calcs.size(); ++k) {
        if (k < own) {
            vars.push_back({});
            if (!scope.visible.contains(spec.Calcs[k].Name))
                scope.visible.insert(spec.Calcs[k].Name, int(vars.size()) - 1);
        } else {
            scope.later.insert(spec.Calcs[k].Name);
        }
    }
    scope.later.insert(def.Name);
    Slot slot;
    return compile(def.Expression, scope, vars, states, slot);
}

QList<std::optional<double>> TComputedSet::Tick(qint64 ms, const QList<std::array<QString, 4>> &lines,
                                                const QList<std::array<double, 4>> &full)
{
    // Meter variable i is channel i%4 of meter i/4; a meter with no entry in lines is blank.
    for (int i = 0; i < d->meterVars; ++i) {
        const int meter = i / 4;
        const QString *line = meter < lines.size() ? &lines[meter][size_t(i % 4)] : nullptr;
        std::optional<TBaseValue> b = line ? BaseValueOf(*line) : std::nullopt;
        // Every digit the meter gave, where its line could not hold them, in the same base unit.
        const double f = meter < full.size() ? full[meter][size_t(i % 4)] : std::nan("");
        // Example: line "DC  1.244mV" with full 1.24417 gives 1.24417 * 0.001 = 0.00124417 in
        // place of 0.001244; a line without a number stays blank whatever full says.
        if (b && !std::isnan(f))
            b->value = f * SplitUnit(UnitOf(*line).toString()).value;
        d->vars[size_t(i)] = b ? Var{b->value, true} : Var{};
    }
    // Run time in seconds, the unit integral and slope work in.
    const double t = double(ms) / 1000.0;
    QList<std::optional<double>> out;
    out.reserve(qsizetype(d->compiled.size()));
    for (Slot &slot : d->compiled) {
        Var &result = d->vars[size_t(slot.var)];
        // Cleared first, so a failure below leaves it blank for this tick and for every later calc
        // that reads it.
        result = {};
        if (slot.parser) {
            // States advance every tick the slot compiled, before the readiness check, so a window
            // keeps filling while another input is blank.
            for (int s : slot.states) {
                State &st = d->states[size_t(s)];
                st.step(t, d->vars[size_t(st.source)], d->vars[size_t(st.out)]);
            }
            bool ready = true;
            // All inputs, placeholders included, must hold numbers.
            for (int in : slot.inputs)
                ready = ready && d->vars[size_t(in)].ok;
            if (ready) {
                try {
                    const double v = slot.parser->Eval();
                    // NaN or infinity, as from 1/0, stays blank.
                    if (std::isfinite(v))
                        result = {v, true};
                } catch (const mu::ParserError &) {
                    // A fault that only shows with values (none known): the value stays blank.
                }
            }
        }
        // One entry per calc, in the spec's order.
        out.append(result.ok ? std::optional<double>(result.v) : std::nullopt);
    }
    return out;
}

void TComputedSet::Reset()
{
    // Also blanks every value, so computed values are blank until the next Tick writes them.
    for (State &s : d->states)
        s.reset();
    for (Var &v : d->vars)
        v = {};
}

// Example: 12.3456789 is 12.34568 at 5 decimals, 8 characters, then 12.3457 at 4, which fits.
QString TComputedSet::LineOf(const std::optional<double> &value, const QString &unit)
{
    constexpr int width = 7;
    QString field;
    if (value && std::isfinite(*value)) {
        // The most decimals that fit; 'f' rounds correctly, and a rounding that adds a digit is measured.
        for (int decimals = width - 2; decimals >= 0 && field.isEmpty(); --decimals) {
            QString s = QString::number(*value, 'f', decimals);
            // Example: -0.000001 at 5 decimals is -0.00000, 8 characters; without the sign it is
            // 0.00000 and fits.
            if (s.startsWith(QChar('-')) && s.toDouble() == 0)
                s.remove(0, 1); // no "-0.000" for a tiny negative
            if (s.size() <= width)
                field = s;
        }
        // Even with no decimals the number needs more than 7 characters, as 12345678 does.
        if (field.isEmpty())
            field = *value < 0 ? QStringLiteral("-OL") : QStringLiteral("OL");
    }
    // 2 + 7 + 4 = 13 characters; a blank value leaves 7 spaces, and a short unit is padded to 4.
    return QStringLiteral("CC") + field.rightJustified(width, QChar(' ')) +
           unit.left(4).leftJustified(4, QChar(' '));
}

} // namespace Zentrix
