#pragma once

#include "network/api_response.h"
#include "network/transport_error.h"

// Transport failures as responses with a translated message, always code 500.
namespace ErrorHandler {

ApiResponse handleError(const TransportError& failure);

}  // namespace ErrorHandler
