#pragma once

#include <QList>
#include <QString>

class QComboBox;

namespace Zentrix {

// A channel of a bench as a window's Channel list offers it after its meter's four: a further
// meter's line (iin MAIN) or a computed channel (P [W]).
struct TViewChannel
{
    QString Key;   // iin.main, P
    QString Label; // iin MAIN, P [W]
    int Line = 0;  // which of the sample's four lines it is
    int Type = 1;  // the meter's scale rules; a computed channel's scale comes from its digits
    bool Computed = false;
};

// The Channel list of a Graph or Gauge window: the four of the meter first, as always, then the
// bench's channels. Which line of a sample the window shows, and of which meter, follow from it.
class TChannelChoice
{
public:
    explicit TChannelChoice(QComboBox *box) : m_box(box) {}

    // The bench's channels after the four; the one shown stays shown when the new list has it,
    // else the window goes back to its meter's MAIN.
    void SetBench(const QList<TViewChannel> &channels);
    // Selects a bench channel by its key; false when the list has none such.
    bool SelectKey(const QString &key);
    // The bench channel shown; nothing while one of the meter's four is.
    const TViewChannel *Bench() const;
    QString BenchKey() const;
    // The operator's choice kept: one of the meter's four in CHANNEL, as always; a bench channel in
    // a key of its own (section BENCHVIEW), which a choice of the four empties.
    void Remember() const;
    // The line of each sample the window shows (0 to 3), -1 with nothing chosen.
    int Line() const;

private:
    QComboBox *m_box;
    QList<TViewChannel> m_channels;
};

} // namespace Zentrix
