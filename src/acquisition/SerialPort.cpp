#include "acquisition/SerialPort.h"

#include "base/AppError.h"
#include "settings/Global.h"
#include "acquisition/PortProbe.h"

#include <QFileInfo>
#include <QSerialPort>

namespace Zentrix {

TComPort::TComPort(QObject *parent) : TSerialPort(parent), m_port(std::make_unique<QSerialPort>())
{
    connect(m_port.get(), &QSerialPort::readyRead, this, &TComPort::onReadyRead);
    connect(m_port.get(), &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(static_cast<int>(e)); });
}

TComPort::~TComPort() = default;

QString TComPort::DevicePath() const { return m_device.isEmpty() ? PortDevice(PortNumber()) : m_device; }

void TComPort::Open()
{
    if (m_port->isOpen())
        return;
    const QString device = DevicePath();
    m_port->setPortName(device);
    SetMeterLine(*m_port);
    m_rx.clear();
    m_rxPos = 0;
    if (!m_port->open(QIODevice::ReadWrite)) {
        // The same words and fix as the Serial Ports dialog's Test gives, not the bare system text.
        const PortDiagnosis d = DiagnoseOpenFailure(device, m_port->error(), m_port->errorString());
        m_port->clearError();
        throw AppError(QStringLiteral("Cannot open COM%1 (%2): %3.\n%4")
                           .arg(PortNumber())
                           .arg(device, d.headline, d.details));
    }
    SetMeterModemLines(*m_port);
}

void TComPort::Close()
{
    if (m_port->isOpen())
        m_port->close();
    m_rx.clear();
    m_rxPos = 0;
}

bool TComPort::IsOpen() const { return m_port->isOpen(); }

QChar TComPort::GetChar()
{
    if (m_rxPos >= m_rx.size())
        return QChar();
    // The meter speaks 7-bit ASCII; a pseudo-terminal passes the eighth bit through.
    return QChar(static_cast<ushort>(static_cast<unsigned char>(m_rx.at(m_rxPos++)) & 0x7F));
}

void TComPort::PutString(const QString &s)
{
    if (m_port->isOpen())
        m_port->write(s.toLatin1());
}

void TComPort::ReadPending()
{
    // A zero wait reads what the system holds and announces it through readyRead, if anything.
    if (m_port->isOpen() && m_port->bytesAvailable() == 0)
        m_port->waitForReadyRead(0);
}

void TComPort::onReadyRead()
{
    if (m_rxPos > 0 && m_rxPos >= m_rx.size()) {
        m_rx.clear();
        m_rxPos = 0;
    } else if (m_rxPos > 4096) {
        m_rx.remove(0, m_rxPos);
        m_rxPos = 0;
    }
    m_rx.append(m_port->readAll());
    const qsizetype waiting = m_rx.size() - m_rxPos;
    if (waiting > 0)
        emit TriggerAvail(static_cast<int>(std::min<qsizetype>(waiting, 65535)));
}

void TComPort::onError(int error)
{
    const auto e = static_cast<QSerialPort::SerialPortError>(error);
    if (e != QSerialPort::ReadError && e != QSerialPort::ResourceError && e != QSerialPort::WriteError)
        return;
    if (!m_port->isOpen())
        return;
    // A vanished device keeps raising read errors in a busy loop until the port is closed.
    const QString reason = m_port->errorString();
    m_port->clearError();
    Close();
    emit LinkLost(reason);
}

} // namespace Zentrix
