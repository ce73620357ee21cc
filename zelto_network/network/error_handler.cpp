/*
 * Maps each kind of transport failure to a translated message, dropping the failure's own text, so
 * callers that need that detail must log it first.
 */
#include "network/error_handler.h"

#include "l10n/translation.h"

ApiResponse ErrorHandler::handleError(const TransportError& failure) {
    switch (failure.kind) {
        case TransportFailure::ConnectionTimeout:
            return ApiResponse::error(l10n::text(QStringLiteral("connectionTimeout")));
        case TransportFailure::SendTimeout:
            return ApiResponse::error(l10n::text(QStringLiteral("requestTimeout")));
        case TransportFailure::ReceiveTimeout:
            return ApiResponse::error(l10n::text(QStringLiteral("responseTimeout")));
        case TransportFailure::BadCertificate:
            return ApiResponse::error(l10n::text(QStringLiteral("badCertificate")));
        case TransportFailure::BadResponse:
            // The one message that carries a detail: status 404 appends ":[404]", a missing status
            // ":[null]". The response's own code stays 500 either way.
            return ApiResponse::error(
                l10n::text(QStringLiteral("badResponse")) + QStringLiteral(":[") +
                (failure.status ? QString::number(*failure.status) : QStringLiteral("null")) +
                QStringLiteral("]"));
        case TransportFailure::Cancelled:
            return ApiResponse::error(l10n::text(QStringLiteral("cancelled")));
        case TransportFailure::ConnectionError:
            return ApiResponse::error(l10n::text(QStringLiteral("networkError")));
        // Leaves the switch to share the final return. Without a default label the compiler can
        // warn when a new kind is not handled.
        case TransportFailure::Unknown:
            break;
    }
    return ApiResponse::error(l10n::text(QStringLiteral("unknownError")));
}
