#pragma once

#include <QString>
#include <stdexcept>

namespace Zentrix {

// An error with the text the operator sees; the application-wide error display shows it.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// The text of the exception being handled: an AppError's own, what() of any other. Call only in a
// catch block.
inline QString CurrentErrorText() noexcept
{
    try {
        throw;
    } catch (const AppError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace Zentrix
