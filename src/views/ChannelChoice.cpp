/*
 * Keeps a combo box's first four items, the meter's channels, and appends the bench channels after
 * them. A bench channel's list index is therefore its position in m_channels plus 4. Remember
 * writes the choice to settings, and Line turns it into a sample line.
 */
#include "views/ChannelChoice.h"

#include "settings/Global.h"
#include "settings/Sections.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace Zentrix {

void TChannelChoice::SetBench(const QList<TViewChannel> &channels)
{
    const QString shown = BenchKey();
    // No index-change signals fire while the items are rebuilt, since removing a shown bench item
    // moves the current index.
    const QSignalBlocker quiet(m_box);
    while (m_box->count() > 4)
        m_box->removeItem(m_box->count() - 1);
    m_channels = channels;
    for (const TViewChannel &c : channels)
        m_box->addItem(c.Label);
    // With a meter channel shown, the index is left alone; a bench key missing from the new list
    // falls back to item 0.
    if (!shown.isEmpty() && !SelectKey(shown))
        m_box->setCurrentIndex(0);
}

bool TChannelChoice::SelectKey(const QString &key)
{
    for (qsizetype i = 0; i < m_channels.size(); ++i)
        if (m_channels[i].Key == key) {
            m_box->setCurrentIndex(static_cast<int>(i) + 4);
            return true;
        }
    return false;
}

const TViewChannel *TChannelChoice::Bench() const
{
    const int i = m_box->currentIndex() - 4;
    return i >= 0 && i < m_channels.size() ? &m_channels[i] : nullptr;
}

QString TChannelChoice::BenchKey() const
{
    const TViewChannel *c = Bench();
    return c ? c->Key : QString();
}

void TChannelChoice::Remember() const
{
    if (const TViewChannel *b = Bench()) {
        WriteBenchViewChannel(b->Key);
        return;
    }
    Settings.CHANNEL = m_box->currentIndex();
    if (!ReadBenchViewChannel().isEmpty())
        WriteBenchViewChannel(QString());
}

int TChannelChoice::Line() const
{
    if (const TViewChannel *c = Bench())
        return c->Line;
    const int i = m_box->currentIndex();
    return i >= 0 && i <= 3 ? i : -1;
}

} // namespace Zentrix
