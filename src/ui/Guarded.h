#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <tuple>
#include <utility>

namespace Zentrix {

// Shows an error text in the program's error box.
void ShowError(const QString &text);
// Shows the exception being handled: an AppError by its text, any other by what() says.
void ShowCurrentError() noexcept;

// Runs a handler so that an error stops at our side: Qt does not support an exception unwinding
// through its event dispatch (it leaks the event and may leave Qt's state broken). The handler
// ends at the failing step, the error is shown with its text, and the program goes on.
template <typename F, typename... Args>
void Guard(F &&f, Args &&...args) noexcept
{
    try {
        std::invoke(std::forward<F>(f), std::forward<Args>(args)...);
    } catch (...) {
        ShowCurrentError();
    }
}

namespace detail {
template <typename T>
struct CallArgs : CallArgs<decltype(&T::operator())>
{
};
template <typename C, typename R, typename... A>
struct CallArgs<R (C::*)(A...)>
{
    using type = std::tuple<A...>;
};
template <typename C, typename R, typename... A>
struct CallArgs<R (C::*)(A...) const>
{
    using type = std::tuple<A...>;
};

// The wrapper takes exactly the handler's parameters, so Qt passes it the leading arguments of
// the signal as it would pass them to the handler itself.
template <typename F, typename... A>
auto guardedWith(F f, std::tuple<A...> *)
{
    return [f = std::move(f)](A... a) mutable { Guard(f, std::forward<A>(a)...); };
}
} // namespace detail

// A handler for connect() or a timer that runs guarded: a lambda or function object (not a
// generic lambda), or a member function together with its object.
template <typename F>
auto Guarded(F f)
{
    return detail::guardedWith(std::move(f), static_cast<typename detail::CallArgs<F>::type *>(nullptr));
}
template <typename Obj, typename C, typename R, typename... A>
auto Guarded(Obj *object, R (C::*handler)(A...))
{
    return [object, handler](A... a) { Guard(handler, object, std::forward<A>(a)...); };
}

} // namespace Zentrix
