#pragma once

#include "acquisition/SerialPort.h"

#include <QByteArray>

// A serial port a benchmark feeds: each response is announced in one notification.
class BenchPort : public Zentrix::TSerialPort
{
public:
    QByteArray rx;
    qsizetype pos = 0;
    bool open = false;
    void Open() override { open = true; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    QChar GetChar() override { return pos < rx.size() ? QChar(rx.at(pos++)) : QChar(); }
    void PutString(const QString &) override {}
    void receive(const QByteArray &text)
    {
        rx = text;
        pos = 0;
        emit TriggerAvail(static_cast<int>(text.size()));
    }
};
