/*
 * Writes fixed-width text records laid out by a schema file, and cuts such lines back into cells.
 * Open reads the schema's FIELD lines into names and widths, requires FILETYPE=FIXED, then
 * truncates the data file. Append starts a blank record, SetField fills one cell clipped to its
 * width, and Post pads every cell to its width and writes the line ending in CR LF. Split reverses
 * Post using the same widths, so it needs Open's field list first.
 */
#include "reports/AsciiTable.h"

#include "base/AppError.h"

namespace Zentrix {

void TAsciiTable::Open()
{
    Close();
    const QString error = QStringLiteral("Error opening text file: %1").arg(m_dataName);
    QFile schema(m_schema);
    if (!schema.open(QIODevice::ReadOnly | QIODevice::Text))
        throw AppError(error);
    // Lines "FIELDn=Name,CHAR,width" under [TABLE]; ';' starts a comment.
    m_fields.clear();
    // Stays false unless a FILETYPE=FIXED line appears, so a schema with valid fields but no such
    // line still fails after the whole file is read.
    bool fixed = false;
    while (!schema.atEnd()) {
        const QString line = QString::fromUtf8(schema.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QChar(';')) || line.startsWith(QChar('[')))
            continue;
        const QString key = line.section(QChar('='), 0, 0).trimmed().toUpper();
        const QString value = line.section(QChar('='), 1).trimmed();
        if (key == QLatin1String("FILETYPE"))
            fixed = value.compare(QLatin1String("FIXED"), Qt::CaseInsensitive) == 0;
        // Every key starting with FIELD counts, and fields take their index from line order, not
        // from the number after FIELD.
        if (key.startsWith(QLatin1String("FIELD"))) {
            const QStringList parts = value.split(QChar(','));
            bool ok = false;
            const int width = parts.value(2).trimmed().toInt(&ok);
            // "FIELD1=Time,CHAR,12" gives the field Time, 12 wide; a missing width, a fourth part
            // or a width of 0 throws.
            if (parts.size() != 3 || !ok || width <= 0)
                throw AppError(QStringLiteral("%1: bad field '%2'").arg(m_schema, line));
            m_fields.append({parts[0].trimmed(), width});
        }
    }
    if (!fixed)
        throw AppError(error);
    m_file = std::make_unique<QFile>(m_dataName);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_file.reset();
        throw AppError(error);
    }
}

// Sets one empty cell per field; Post without Append uses the previous or empty record.
void TAsciiTable::Append() { m_record = QStringList(m_fields.size(), QString()); }

void TAsciiTable::SetField(int index, const QString &text)
{
    if (index < 0 || index >= m_fields.size())
        throw AppError(QStringLiteral("Field index out of range: %1").arg(index));
    m_record[index] = text.left(m_fields[index].width);
}

void TAsciiTable::Post()
{
    if (!m_file)
        return;
    QByteArray line;
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        line += m_record.value(i).leftJustified(m_fields[i].width, QChar(' '), true).toUtf8();
    line += "\r\n";
    m_file->write(line);
}

void TAsciiTable::Flush()
{
    if (m_file)
        m_file->flush();
}

void TAsciiTable::Close()
{
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
}

int TAsciiTable::FieldIndex(const QString &name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QStringList TAsciiTable::Split(const QByteArray &raw) const
{
    // Line endings go before cutting; a line shorter than the fields gives shorter or empty cells,
    // not an error.
    const QString line = QString::fromUtf8(raw).remove(QChar('\r')).remove(QChar('\n'));
    QStringList out;
    qsizetype at = 0;
    for (const Field &f : m_fields) {
        QString cell = line.mid(at, f.width);
        while (cell.endsWith(QChar(' ')))
            cell.chop(1);
        out << cell;
        at += f.width;
    }
    return out;
}

} // namespace Zentrix
