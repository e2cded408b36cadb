/*
 * Small widgets and helpers for the dialogs. TPanel draws one line of text in a bevel and can
 * shrink its font to fit. TBar draws a fill from 0 to 100. TNumEdit filters keystrokes, parses its
 * text when editing finishes or focus leaves, clamps the value into range and shows it again
 * through its display format. FitComboText stores a minimum size as the "fitMinPoints" property
 * and installs ComboFitter. ComboFitter then paints the combo box field itself, using the font and
 * text that ComboFieldFont and ComboFieldText derive from that property. BoxCaption,
 * SetCaptionStyle, FlatButton and AddTestFoot build the dialogs' boxed captions and button rows.
 */
#include "ui/Controls.h"

#include "ui/Guarded.h"
#include "base/LocaleFormat.h"
#include "base/ValueRules.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

namespace Zentrix {

TBoxLabel::TBoxLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel { background: #000080; color: white; font-weight: bold; "
                                 "border: 1px solid #404040; padding: 1px 4px; }"));
}

TPanel::TPanel(QWidget *parent) : QWidget(parent) {}

void TPanel::setText(const QString &t)
{
    // An unchanged text returns without asking for a repaint.
    if (t == m_text)
        return;
    m_text = t;
    // One request for the next paint is enough, however often the text changes before it.
    if (!m_dirty) {
        // m_dirty is cleared only in paintEvent, so once a paint has run, the next change asks for
        // a repaint again.
        m_dirty = true;
        update();
    }
}

void TPanel::setText(QStringView t)
{
    // Compares the view first, so an unchanged text allocates no QString.
    if (t != QStringView(m_text))
        setText(t.toString());
}

void TPanel::setAlignment(Qt::Alignment a)
{
    m_align = a;
    update();
}

void TPanel::SetColors(const QColor &text, const QColor &background)
{
    m_fg = text;
    m_bg = background;
    update();
}

void TPanel::SetSunken(bool sunken)
{
    m_sunken = sunken;
    update();
}

QSize TPanel::sizeHint() const
{
    const QFontMetrics fm(font());
    // An empty panel is measured as five digits so that it keeps a usable width. The extra pixels
    // cover the bevel and the text margins that paintEvent leaves.
    return QSize(fm.horizontalAdvance(m_text.isEmpty() ? QStringLiteral("00000") : m_text) + 8, fm.height() + 6);
}

QFont TPanel::paintFont() const
{
    QFont f = font();
    // Without a minimum, or with no text, the widget's own font is used as is.
    if (m_minPixels <= 0 || m_text.isEmpty())
        return f;
    // The 6 matches the 3-pixel side margins that paintEvent leaves around the text.
    const int room = width() - 6;
    // A font set in points has no pixel size, so QFontInfo supplies its actual one.
    int px = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    // Steps down one pixel at a time until the text fits or the size reaches m_minPixels. For a 14
    // px font with a minimum of 9, a text that first fits at 12 px stops at 12. A text still too
    // wide at 9 px is drawn at 9 px and clipped.
    while (px > m_minPixels && QFontMetrics(f).horizontalAdvance(m_text) > room) {
        f.setPixelSize(--px);
    }
    return f;
}

void TPanel::paintEvent(QPaintEvent *)
{
    // Cleared first, so a setText during or after this paint schedules another update.
    m_dirty = false;
    QPainter p(this);
    const QRect r = rect();
    // The default, invalid m_bg leaves the background unpainted, so the parent shows through.
    if (m_bg.isValid())
        p.fillRect(r, m_bg);
    // A one-pixel bevel, lowered or raised.
    const QColor dark = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
    // When sunken, the top and left edges are dark and the bottom and right edges light; when
    // raised, the other way round.
    p.setPen(m_sunken ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(m_sunken ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(m_fg);
    p.setFont(paintFont());
    // The adjusted rectangle leaves 3 px margins at the sides and 1 px at the top and bottom.
    // TextSingleLine keeps a newline from breaking the line.
    p.drawText(r.adjusted(3, 1, -3, -1), static_cast<int>(m_align) | Qt::TextSingleLine, m_text);
}

TBar::TBar(QWidget *parent) : QWidget(parent) {}

void TBar::setValue(int v)
{
    // Clamping happens before the comparison, so setValue(150) on a bar already at 100 does not
    // repaint.
    v = std::clamp(v, 0, 100);
    if (v == m_value)
        return;
    m_value = v;
    update();
}

void TBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // Integer division: a widget 102 px wide has a 100 px inner rectangle, so at a value of 37, w
    // is 37. The fill sits 1 px inside r on every side, so it is 35 px wide, and max keeps small
    // values from giving a negative width.
    const int w = r.width() * m_value / 100;
    p.fillRect(QRect(r.left() + 1, r.top() + 1, std::max(0, w - 2), r.height() - 2), palette().color(QPalette::Highlight));
}

TNumEdit::TNumEdit(double minValue, double maxValue, const QString &displayFormat, QWidget *parent)
    : QLineEdit(parent), m_min(minValue), m_max(maxValue), m_format(displayFormat)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The starting value is 0 held within the limits, so limits 5..10 start at 5.
    m_value = std::clamp(0.0, m_min, m_max);
    setText(DisplayText());
    // Both editingFinished and focusOutEvent run takeText, so typed text is taken on Enter and
    // when focus leaves the field.
    connect(this, &QLineEdit::editingFinished, this, Guarded(this, &TNumEdit::takeText));
}

QString TNumEdit::DisplayText() const
{
    // Display formats: "0;" whole, ",0;" whole with thousands separators, "0.0000;..." decimals.
    const QString positive = m_format.section(QChar(';'), 0, 0);
    const qsizetype point = positive.indexOf(QChar('.'));
    const int decimals = point < 0 ? 0 : static_cast<int>(positive.size() - point - 1);
    // A leading ',' selects the system locale's formatting, which brings group separators.
    // Otherwise '.' is swapped for DecimalSeparator().
    if (positive.startsWith(QChar(',')))
        return QLocale::system().toString(m_value, 'f', decimals);
    QString t = QString::number(m_value, 'f', decimals);
    return t.replace(QChar('.'), DecimalSeparator());
}

void TNumEdit::SetValue(double v)
{
    // Out-of-range values are held at the nearer limit.
    v = std::clamp(v, m_min, m_max);
    const bool changed = v != m_value;
    m_value = v;
    // The text is always shown again, even when the value has not changed, so typed "5" becomes
    // "5.0000" under a 4-decimal format. Changed fires only when the clamped value differs,
    // whether the change comes from typing or from the program.
    setText(DisplayText());
    if (changed)
        emit Changed();
}

void TNumEdit::takeText()
{
    QString t = text().trimmed();
    // Group separators are removed so that text shown with a ",0;" format parses back.
    t.remove(QLocale::system().groupSeparator());
    if (const auto v = ConvertNumber(t))
        SetValue(*v);
    else
        setText(DisplayText());
}

void TNumEdit::keyPressEvent(QKeyEvent *e)
{
    const QString typed = e->text();
    // Only printable keys are filtered; Backspace, arrows and Enter always pass through to
    // QLineEdit.
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        // Number input only, up to the field's length.
        const QChar c = typed.at(0);
        // Digits, signs, the decimal separator and e/E for an exponent are allowed. A typed group
        // separator is refused.
        if (!c.isDigit() && c != QChar('-') && c != QChar('+') && c != DecimalSeparator() && c != QChar('e')
            && c != QChar('E'))
            return;
        QString after = text();
        after.remove(QLocale::system().groupSeparator());
        // The length is counted without group separators, so with a maximum of 5, "12,345" refuses
        // another digit. With a selection, the key replaces it and is allowed. A maximum of 0 sets
        // no limit.
        if (m_maxChars > 0 && !hasSelectedText() && after.size() >= m_maxChars)
            return;
    }
    QLineEdit::keyPressEvent(e);
}

void TNumEdit::focusOutEvent(QFocusEvent *e)
{
    // The text is taken before the base class handles the focus loss, so the value is updated
    // whenever focus leaves.
    takeText();
    QLineEdit::focusOutEvent(e);
}

TSpinButton::TSpinButton(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Up = new QToolButton(this);
    Down = new QToolButton(this);
    Up->setArrowType(Qt::UpArrow);
    Down->setArrowType(Qt::DownArrow);
    // The two 16×11 buttons are stacked with no margins. Auto-repeat keeps a held button emitting
    // clicked, and each click is forwarded as TopClick or BottomClick.
    for (QToolButton *b : {Up, Down}) {
        b->setFixedSize(16, 11);
        b->setAutoRepeat(true);
        layout->addWidget(b);
    }
    connect(Up, &QToolButton::clicked, this, &TSpinButton::TopClick);
    connect(Down, &QToolButton::clicked, this, &TSpinButton::BottomClick);
}

TColorComboBox::TColorComboBox(QWidget *parent) : QComboBox(parent)
{
    static const std::pair<const char *, QColor> colours[] = {
        {"Black", QColor(0, 0, 0)},         {"Maroon", QColor(128, 0, 0)},   {"Green", QColor(0, 128, 0)},
        {"Olive", QColor(128, 128, 0)},     {"Navy", QColor(0, 0, 128)},     {"Purple", QColor(128, 0, 128)},
        {"Teal", QColor(0, 128, 128)},      {"Gray", QColor(128, 128, 128)}, {"Silver", QColor(192, 192, 192)},
        {"Red", QColor(255, 0, 0)},         {"Lime", QColor(0, 255, 0)},     {"Yellow", QColor(255, 255, 0)},
        {"Blue", QColor(0, 0, 255)},        {"Fuchsia", QColor(255, 0, 255)}, {"Aqua", QColor(0, 255, 255)},
        {"White", QColor(255, 255, 255)},
    };
    // Each item stores its QColor as item data, which Color() and SetColor() rely on.
    for (const auto &[name, c] : colours) {
        QPixmap swatch(14, 10);
        swatch.fill(c);
        // The temporary QPainter's default pen draws a 1 px outline inside the 14×10 pixmap. The
        // painter ends with the statement, before the pixmap is used.
        QPainter(&swatch).drawRect(0, 0, 13, 9);
        addItem(QIcon(swatch), QString::fromLatin1(name), c);
    }
}

QColor TColorComboBox::Color() const { return currentData().value<QColor>(); }

void TColorComboBox::SetColor(const QColor &c)
{
    // findData compares the stored colours, so QColor(128, 0, 0) selects Maroon. A colour not in
    // the list leaves the selection unchanged.
    const int i = findData(c);
    if (i >= 0)
        setCurrentIndex(i);
}

namespace {

int comboFieldRoom(const QComboBox *c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    int room =
        c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width() - 2;
    if (!c->itemIcon(c->currentIndex()).isNull())
        room -= c->iconSize().width() + 4;
    return room;
}

// Paints the field with the fitted text in place of QComboBox's own painting.
class ComboFitter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Other events pass through to the combo box.
        if (e->type() != QEvent::Paint)
            return false;
        // The cast depends on the filter being installed on a QComboBox, which FitComboText does.
        auto *c = static_cast<QComboBox *>(o);
        QStylePainter p(c);
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.subControls = QStyle::SC_All;
        if (c->hasFocus())
            opt.state |= QStyle::State_HasFocus;
        opt.currentIcon = c->itemIcon(c->currentIndex());
        opt.iconSize = c->iconSize();
        // Draws the frame and arrow from options set up as the combo box's own painting would set
        // them. The label is then drawn with the fitted text and font, and returning true keeps
        // QComboBox from painting over it.
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        opt.currentText = ComboFieldText(c);
        p.setFont(ComboFieldFont(c));
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
        return true;
    }
};

} // namespace

QFont ComboFieldFont(const QComboBox *c) { return ComboFieldFont(c, c->currentText()); }

QFont ComboFieldFont(const QComboBox *c, const QString &text)
{
    QFont f = c->font();
    // The property is 0 when FitComboText was never called, which turns fitting off.
    const qreal minPoints = c->property("fitMinPoints").toReal();
    const int room = comboFieldRoom(c);
    // Measured as the field cuts it short: a text a fraction of a pixel wider than the room is cut.
    while (minPoints > 0 && f.pointSizeF() - 0.5 >= minPoints &&
           QFontMetrics(f).elidedText(text, Qt::ElideRight, room) != text)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    return f;
}

QString ComboFieldText(const QComboBox *c) { return ComboFieldText(c, c->currentText()); }

QString ComboFieldText(const QComboBox *c, const QString &text)
{
    // The text is elided in the fitted font against the same room. When shrinking was enough, the
    // text comes back unchanged.
    return QFontMetrics(ComboFieldFont(c, text)).elidedText(text, Qt::ElideRight, comboFieldRoom(c));
}

void FitComboText(QComboBox *combo, qreal minPoints)
{
    combo->setProperty("fitMinPoints", minPoints);
    // The filter is parented to the combo box, so it is deleted along with it.
    combo->installEventFilter(new ComboFitter(combo));
    auto tip = [combo] {
        // The tool tip shows the full text only while the field shows it cut. It is checked on
        // each text change and once right away.
        combo->setToolTip(ComboFieldText(combo) != combo->currentText() ? combo->currentText() : QString());
    };
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, tip);
    tip();
}

QLabel *BoxCaption(const QString &text, const char *style, QWidget *parent, int points, bool bold)
{
    auto *l = new QLabel(text, parent);
    // The style sheet is applied before the font is set. Point size and boldness come from the
    // arguments.
    l->setMinimumHeight(21);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetCaptionStyle(l, style);
    QFont f = l->font();
    f.setPointSize(points);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

void SetCaptionStyle(QLabel *caption, const char *style)
{
    // The style text opens the rule, so kCaptionTeal gives a teal background and white text inside
    // the frame. The whole sheet is replaced each time, which keeps the frame and padding.
    caption->setStyleSheet(QStringLiteral("QLabel { %1 border: 1px solid #404040; padding-left: 3px; }")
                               .arg(QString::fromLatin1(style)));
}

TestFoot AddTestFoot(QBoxLayout *layout, QWidget *parent, int captionPoints, int textHeight, const QString &html)
{
    TestFoot foot{};
    foot.caption = BoxCaption(QStringLiteral("TEST"), kCaptionTeal, parent, captionPoints, true);
    // Object names make the widgets reachable through findChild and style-sheet selectors.
    foot.caption->setObjectName(QStringLiteral("lblResult"));
    layout->addWidget(foot.caption);
    foot.text = new QTextEdit(parent);
    foot.text->setObjectName(QStringLiteral("mmResult"));
    foot.text->setReadOnly(true);
    foot.text->setMinimumHeight(textHeight);
    // The default style sheet must be set before setHtml for it to apply to that HTML.
    foot.text->document()->setDefaultStyleSheet(
        QStringLiteral("p { margin: 0 0 4px 0; } pre { font-family: 'DejaVu Sans Mono', monospace; }"));
    foot.text->setHtml(html);
    // A stretch factor of 1 lets the text take the spare height. Stretches on both sides of the
    // button row centre Ok and Cancel.
    layout->addWidget(foot.text, 1);

    auto *buttons = new QHBoxLayout;
    foot.ok = FlatButton(QStringLiteral("Ok"), QStyle::SP_DialogOkButton, parent);
    foot.cancel = FlatButton(QStringLiteral("Cancel"), QStyle::SP_DialogCancelButton, parent);
    buttons->addStretch(1);
    buttons->addWidget(foot.ok);
    buttons->addWidget(foot.cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return foot;
}

QPushButton *FlatButton(const QString &text, QStyle::StandardPixmap icon, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    // With autoDefault off, Enter in the dialog does not press the button. The icon comes from the
    // parent's style, so parent must not be null.
    b->setAutoDefault(false);
    if (icon != QStyle::SP_CustomBase)
        b->setIcon(parent->style()->standardIcon(icon));
    return b;
}

} // namespace Zentrix
