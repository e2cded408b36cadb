#pragma once

#include "base/ValueRules.h"
#include "model/ChannelScale.h"

#include <QString>
#include <QStringView>

namespace Zentrix {

// What a Graph window shows of its channel besides the line itself: the scale, the extremes as
// texts and as judged values, the function and unit panels' texts, and the main line of the
// last sample. The window shows these; the report and the rules read them here.
class GraphTrace
{
public:
    ChannelScale Scale;
    QString LastMainLine;

    const QString &MinText() const { return m_minText; }
    const QString &MaxText() const { return m_maxText; }
    const QString &FuncText() const { return m_funcText; }
    const QString &UnitText() const { return m_unitText; }
    const ValueJudge &MinJudge() const { return m_minJudge; }
    const ValueJudge &MaxJudge() const { return m_maxJudge; }

    // An extreme's text, judged here unless its judgement is given.
    void SetMin(const QString &t, const ValueJudge *judged = nullptr);
    void SetMax(const QString &t, const ValueJudge *judged = nullptr);
    void SetFunc(const QString &t) { m_funcText = t; }
    void SetUnit(const QString &t) { m_unitText = t; }
    void ClearExtremes();

    // The function and unit panels for the line of a channel (0 main ... 3 sub3) whose sample's
    // main line is main.
    void ShowFunction(int channel, QStringView main, QStringView line);
    // A DC reading without a unit right after a clear: the meter's setting was changed.
    bool RangeWarningDue(QStringView code) const
    {
        return code == QLatin1String("DC") && Scale.RangeMin == 0 && m_unitText.isEmpty();
    }

    // Which extremes a value changed.
    enum Changed { NoChange = 0, MinChanged = 1, MaxChanged = 2 };
    // Folds a judged value into the extremes; y is where its point goes, and the result says
    // whether it has one. fieldText() gives the value field's text when an extreme takes it.
    template <class FieldText> bool Fold(const ValueJudge &judged, FieldText fieldText, double &y, int &changed);

private:
    QString m_minText, m_maxText, m_funcText, m_unitText;
    ValueJudge m_minJudge, m_maxJudge;
};

template <class FieldText>
bool GraphTrace::Fold(const ValueJudge &judged, FieldText fieldText, double &y, int &changed)
{
    changed = NoChange;
    y = 0;
    switch (judged.cls) {
    case vcNegOverload:
        SetMin(TrimControls(fieldText()));
        changed |= MinChanged;
        if (m_maxText.isEmpty()) {
            SetMax(m_minText);
            changed |= MaxChanged;
        }
        y = Scale.RangeMin;
        return true;
    case vcOverload:
        SetMax(TrimControls(fieldText()));
        changed |= MaxChanged;
        if (m_minText.isEmpty()) {
            SetMin(m_maxText);
            changed |= MinChanged;
        }
        y = Scale.RangeMax;
        return true;
    case vcNumber:
        if (judged.numeric) {
            y = judged.num;
            if (m_minText.isEmpty() || ValueLess(judged, m_minJudge)) {
                SetMin(fieldText(), &judged);
                changed |= MinChanged;
            }
            if (m_maxText.isEmpty() || ValueGreater(judged, m_maxJudge)) {
                SetMax(fieldText(), &judged);
                changed |= MaxChanged;
            }
        }
        return true;
    default:
        return false;
    }
}

} // namespace Zentrix
