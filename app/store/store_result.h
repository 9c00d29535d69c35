#pragma once

#include "common/notifier.h"
#include "store/store_log.h"

#include <QString>
#include <optional>
#include <utility>
#include <variant>

// Why a store call failed, in the shape the user's message takes: the context (ending in "["
// where a statement follows), the statement as executed, the closing mark ("]" for a query that
// failed to open, "]:" for a statement that failed to execute, nothing for a plain message) and
// the error text of the connection involved. Stores return it; the widget side shows it.
struct StoreFailure {
    enum class Kind { Open, Execute, Plain };
    Kind kind = Kind::Plain;
    QString context;
    QString statement;
    QString error;

    static StoreFailure open(QString context, QString statement, QString error)
    {
        return {Kind::Open, std::move(context), std::move(statement), std::move(error)};
    }
    static StoreFailure execute(QString context, QString statement, QString error)
    {
        return {Kind::Execute, std::move(context), std::move(statement), std::move(error)};
    }
    static StoreFailure plain(QString text) { return {Kind::Plain, std::move(text), {}, {}}; }

    // The message as the user sees it.
    QString text() const
    {
        switch (kind) {
        case Kind::Open:
            return context + statement + QStringLiteral("]") + error;
        case Kind::Execute:
            return context + statement + QStringLiteral("]:") + error;
        case Kind::Plain:
            break;
        }
        return context + error;
    }
};

// A value or the failure that prevented it.
template <typename T> class [[nodiscard]] StoreResult
{
public:
    StoreResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    StoreResult(StoreFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(state_); }
    T &value() & { return std::get<0>(state_); }
    // A temporary result hands its value over rather than a reference into itself, so that
    // `for (const auto &plan : *store.subtree(id))` loops over a value that lives as long as the
    // loop instead of one that died with the result.
    T value() && { return std::get<0>(std::move(state_)); }
    const T &operator*() const & { return value(); }
    T operator*() && { return std::move(*this).value(); }
    const T *operator->() const { return &value(); }

    const StoreFailure &failure() const { return std::get<1>(state_); }

private:
    std::variant<T, StoreFailure> state_;
};

// Success without a value, or the failure.
struct StoreDone {
};
using StoreStatus = StoreResult<StoreDone>;
inline StoreStatus storeDone()
{
    return StoreDone{};
}

// The widget side's way to take a store's answer: a failure is shown through the notifier in its
// message shape, and fallback stands for the value that could not be had.
template <typename T> T reportedValue(StoreResult<T> result, Notifier &notifier, T fallback = T())
{
    if (result.ok())
        return std::move(result).value();
    qCDebug(lcStore) << "shown:" << result.failure().text();
    notifier.message(result.failure().text());
    return fallback;
}

// Whether the call succeeded; a failure is shown through the notifier.
inline bool reported(const StoreStatus &status, Notifier &notifier)
{
    if (!status.ok()) {
        qCDebug(lcStore) << "shown:" << status.failure().text();
        notifier.message(status.failure().text());
    }
    return status.ok();
}
