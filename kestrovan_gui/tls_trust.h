#pragma once

// The TLS chain check of the daemon's certificate against the certificates that the
// channel trusts (the client certificate of the native library).

#include <QByteArray>
#include <QString>

namespace kestrovan {

// Whether `certificatePem` (the peer's leaf) chains, through the intermediates of
// `chainPem`, to one of the PEM certificates of `trustedPem`, and is valid now for a
// TLS server named `hostName`. False when any of them cannot be read.
bool certificateVerifies(const QByteArray& certificatePem, const QByteArray& chainPem,
                         const QByteArray& trustedPem, const QString& hostName);

}  // namespace kestrovan
