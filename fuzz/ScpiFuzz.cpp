// What a SCPI meter, or a faulty one, sends: bytes cut into lines by the line reader, each line read
// as a reading, a function and an error answer, and a reading made into the line a run records.
// The first byte chooses the size of the pieces the bytes come in, and whether the rest comes
// many times over (so that the 64 KiB bound is passed by inputs of a few KB).
#include "acquisition/ReadingRule.h"
#include "acquisition/ScpiAnswer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Zentrix;

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "scpi: %s\n", what);
    std::abort();
}

void checkLine(const TScpiLineReader::TLine &line)
{
    if (!line.Ok()) {
        if (!line.Text.isEmpty())
            fail("a refused line with text");
        return;
    }
    if (line.Text.size() > TScpiLineReader::kMaxLine)
        fail("a line longer than the bound");
    if (line.Text.contains('\n') || line.Text.endsWith('\r'))
        fail("a line with its end left in");

    const TScpiReading reading = ParseScpiReading(line.Text);
    if (reading.Ok() == reading.Values.empty() || reading.Ok() == !reading.Error.isEmpty())
        fail("a reading both read and refused, or neither");
    QString error;
    const std::optional<TScpiNumber> first = ParseScpiFirstValue(line.Text, &error);
    if (first.has_value() != reading.Ok() || (!first && error != reading.Error))
        fail("the first value disagrees with the whole reading");
    for (const TScpiNumber &n : reading.Values) {
        if (n.Decimals < 0 || n.Digits < -1000 || n.Digits > 1000)
            fail("decimals out of their bounds");
        if (n.Decimals > line.Text.size())
            fail("more decimals than the line has characters");
    }
    if (first && !std::isnan(first->Value) && first->Value != reading.Values.front().Value)
        fail("the first value is another number");

    const std::optional<TScpiFunction> function = ParseScpiFunction(line.Text);
    if (first) {
        const TScpiFunction f = function.value_or(TScpiFunction{});
        if (ReadingToLine({f.Mq, f.Flags, f.U, first->Value, first->Digits}).size() != 13)
            fail("a reading line that is not 13 characters");
    }
    if (const std::optional<TScpiError> e = ParseScpiError(line.Text); e && e->Text.size() > line.Text.size())
        fail("an error text longer than its answer");
}

void drain(TScpiLineReader &reader)
{
    while (const std::optional<TScpiLineReader::TLine> line = reader.Next())
        checkLine(*line);
    if (reader.Pending() > TScpiLineReader::kMaxLine + 2)
        fail("the reader holds more than the bound");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // Many rounds come in large pieces: byte-sized ones over 64 KiB would slow the fuzzer to a crawl.
    const int rounds = (data[0] & 0x80) ? 24 : 1;
    const size_t piece = ((data[0] & 0x3F) + 1) * (rounds > 1 ? 256 : 1);
    const char *body = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;
    TScpiLineReader reader;
    for (int round = 0; round < rounds; ++round) {
        for (size_t at = 0; at < length; at += piece) {
            reader.Feed(QByteArrayView(body + at, static_cast<qsizetype>(std::min(piece, length - at))));
            drain(reader);
        }
    }
    reader.End();
    drain(reader);
    if (reader.Pending() != 0)
        fail("bytes held after the end");
    return 0;
}
