/*
 * IniFile reads and writes one INI file through SimpleIni, with text handled as 8-bit bytes. The
 * constructor loads the file once. Reads answer from memory, falling back to the caller's default.
 * Each write or removal changes memory and saves the whole file at once, throwing AppError when it
 * cannot. Integers go through ParseIniInteger, which takes decimal or hex with $ or 0x, and
 * booleans are integers read as nonzero.
 */
#include "settings/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include "base/AppError.h"

#include <QFile>
#include <QFileInfo>
// Header-only, 8-bit text: the packaged library would pull in ICU.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace Zentrix {

namespace {
// Longest text a read returns; longer values are cut.
constexpr qsizetype kMaxText = 2047;
}

struct IniFile::Impl
{
    // Not UTF-8 mode, no repeated keys, no multi-line values.
    CSimpleIniA ini{false, false, false};
    QByteArray nativeName;
};

IniFile::IniFile(const QString &fileName) : d(std::make_unique<Impl>()), m_fileName(fileName)
{
    // Saved as key=value with no spaces, and quotes are kept as part of values.
    d->ini.SetSpaces(false);
    d->ini.SetQuotes(false);
    d->nativeName = QFile::encodeName(fileName);
    // A missing or unreadable file reads as empty: every key gives its default. Only a regular
    // file is read: the library takes the size of a directory or a device from ftell.
    if (!QFileInfo(fileName).isFile() || d->ini.LoadFile(d->nativeName.constData()) < 0)
        d->ini.Reset();
}

IniFile::~IniFile() = default;

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    const char *v = d->ini.GetValue(s.constData(), k.constData(), nullptr);
    if (!v)
        return def;
    // Stored bytes are decoded as UTF-8 and cut to kMaxText characters.
    return QString::fromUtf8(v).left(kMaxText);
}

bool ParseIniInteger(const QString &text, int &out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    qsizetype i = 0;
    bool negative = false;
    // One leading sign only; a second sign is left among the digits and fails below.
    if (t.at(0) == QChar('-') || t.at(0) == QChar('+')) {
        negative = t.at(0) == QChar('-');
        i = 1;
    }
    int base = 10;
    // A '$' or '0x' after the sign switches to hex: '-$10' gives -16.
    if (t.mid(i, 1) == QLatin1String("$")) {
        base = 16;
        i += 1;
    } else if (t.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    }
    const QString digits = t.mid(i);
    if (digits.isEmpty())
        return false;
    bool ok = false;
    if (base == 16) {
        // Up to 32 bits, taken as a two's-complement value ($FFFFFFFF is -1).
        if (digits.size() > 8)
            return false;
        const quint32 u = digits.toUInt(&ok, 16);
        if (!ok)
            return false;
        // FFFFFFFF becomes -1 here, so '-$FFFFFFFF' yields 1.
        const qint64 v = static_cast<qint32>(u);
        out = static_cast<int>(negative ? -v : v);
        return true;
    }
    // Digits only, so '--5' fails instead of being read as 5 through toLongLong's own sign
    // handling.
    for (QChar c : digits)
        if (c < QChar('0') || c > QChar('9'))
            return false;
    const qint64 v = digits.toLongLong(&ok, 10);
    if (!ok)
        return false;
    const qint64 sv = negative ? -v : v;
    // Range checked in 64 bits: '2147483648' fails while '-2147483648' passes.
    if (sv < INT32_MIN || sv > INT32_MAX)
        return false;
    out = static_cast<int>(sv);
    return true;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    int v = def;
    // A missing key reads as empty text, which fails to parse and gives def, as does any malformed
    // value.
    return ParseIniInteger(readString(section, key, QString()), v) ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Any nonzero integer is true; a value such as 'true' does not parse and gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    // Line breaks would split the value into lines of their own.
    QString flat = value;
    // Replaced by spaces, not removed, so 'a\r\nb' is written as 'a  b'.
    flat.replace(QChar('\r'), QChar(' ')).replace(QChar('\n'), QChar(' '));
    const QByteArray v = flat.toUtf8();
    // The user's settings folder is made with the first setting written to it.
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    // SetValue adds or replaces the key; the whole file is then rewritten.
    if (d->ini.SetValue(s.constData(), k.constData(), v.constData()) < 0
        || d->ini.SaveFile(d->nativeName.constData(), false) < 0)
        throw AppError(QStringLiteral("Unable to write to %1").arg(m_fileName));
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    // A key that is not there means no save, so the file is left untouched.
    if (!d->ini.Delete(s.constData(), k.constData()))
        return;
    if (d->ini.SaveFile(d->nativeName.constData(), false) < 0)
        throw AppError(QStringLiteral("Unable to write to %1").arg(m_fileName));
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace Zentrix
