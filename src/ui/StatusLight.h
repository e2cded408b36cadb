#pragma once

#include <QColor>
#include <QWidget>

namespace Zentrix {

// A small round lamp, lit or unlit.
class TStatusLight : public QWidget
{
    Q_OBJECT

public:
    explicit TStatusLight(QColor litColor, QWidget *parent = nullptr);

    bool Lit() const { return m_lit; }
    void SetLit(bool on);
    void Toggle() { SetLit(!m_lit); }
    // Lit steadily in amber while set, whatever Lit says: the link waits for its device.
    bool Alert() const { return m_alert; }
    void SetAlert(bool on);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_litColor;
    bool m_lit = false;
    bool m_alert = false;
};

} // namespace Zentrix
