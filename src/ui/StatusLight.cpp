/*
 * A fixed 13-pixel round lamp whose setters repaint only on a change. paintEvent derives its look
 * from both flags, and the alert overrides both colour and lit state.
 */
#include "ui/StatusLight.h"

#include <QPainter>
#include <QRadialGradient>

namespace Zentrix {

TStatusLight::TStatusLight(QColor litColor, QWidget *parent) : QWidget(parent), m_litColor(litColor)
{
    setFixedSize(13, 13);
}

void TStatusLight::SetLit(bool on)
{
    if (m_lit == on)
        return;
    m_lit = on;
    update();
}

void TStatusLight::SetAlert(bool on)
{
    if (m_alert == on)
        return;
    m_alert = on;
    update();
}

void TStatusLight::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = m_lit || m_alert;
    const QColor color = m_alert ? QColor(255, 170, 0) : m_litColor;
    // An unlit lamp is its colour darkened to 100/350 of its brightness, with a fainter highlight
    // (130 against 170) at the upper left.
    const QColor base = lit ? color : color.darker(350);
    QRadialGradient g(QPointF(4.5, 4.5), 8);
    g.setColorAt(0, base.lighter(lit ? 170 : 130));
    g.setColorAt(1, base);
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.drawEllipse(QRectF(1, 1, 11, 11));
}

} // namespace Zentrix
