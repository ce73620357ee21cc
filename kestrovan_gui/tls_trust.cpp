/*
 * Decides whether a server certificate is acceptable by handing three PEM texts to OpenSSL. Each
 * text becomes a stack of certificates; the trusted ones fill a store, and the first certificate
 * of the leaf text is verified against it. A step that fails gives false, so true comes only from
 * a completed verification.
 */
#include "tls_trust.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace kestrovan {

namespace {

struct Free {
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
    // The stack owns its certificates: freeing it frees them too.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Every certificate of a PEM text, in order.
Owned<STACK_OF(X509)> readCertificates(const QByteArray& pem) {
    Owned<STACK_OF(X509)> certificates(sk_X509_new_null());
    Owned<BIO> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!certificates || !bio) return nullptr;
    // Ends at the first read that gives no certificate, so a text without one yields an empty
    // stack, not null.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        sk_X509_push(certificates.get(), certificate);
    return certificates;
}

}  // namespace

bool certificateVerifies(const QByteArray& certificatePem, const QByteArray& chainPem,
                         const QByteArray& trustedPem, const QString& hostName) {
    const Owned<STACK_OF(X509)> leaf = readCertificates(certificatePem);
    const Owned<STACK_OF(X509)> chain = readCertificates(chainPem);
    const Owned<STACK_OF(X509)> trusted = readCertificates(trustedPem);
    // An empty chain is allowed: a trusted certificate may have issued the leaf directly.
    if (!leaf || !chain || !trusted || sk_X509_num(leaf.get()) == 0 ||
        sk_X509_num(trusted.get()) == 0)
        return false;

    const Owned<X509_STORE> store(X509_STORE_new());
    if (!store) return false;
    for (int i = 0; i < sk_X509_num(trusted.get()); ++i)
        if (X509_STORE_add_cert(store.get(), sk_X509_value(trusted.get(), i)) != 1) return false;

    // The context points into the store, the leaf and the chain, so it is declared after them and
    // freed before them.
    const Owned<X509_STORE_CTX> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), sk_X509_value(leaf.get(), 0),
                                        chain.get()) != 1)
        return false;
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    const QByteArray host = hostName.toUtf8();
    if (X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(context.get()), host.constData(),
                                    static_cast<std::size_t>(host.size())) != 1)
        return false;
    return X509_verify_cert(context.get()) == 1;
}

}  // namespace kestrovan
